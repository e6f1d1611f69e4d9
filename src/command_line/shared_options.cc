#include "command_line/shared_options.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace cmf2inc {
namespace {

// KIND[,KIND]...: the kinds of warning --strict lets through, added to
// those of an --accept before.
Status ReadWarningKinds(const ParsedOption& option, WarningKinds& kinds) {
  std::string_view list = option.value;
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const std::optional<WarningKind> kind = WarningKindNamed(name);
    if (!kind) {
      std::vector<std::string_view> names;
      for (size_t k = 0; k < kWarningKindCount; ++k) {
        names.push_back(WarningKindName(static_cast<WarningKind>(k)));
      }
      const std::vector<std::string_view> near_names = NearNames(names, name);
      const std::string near =
          OneOf(std::vector<std::string>(near_names.begin(), near_names.end()));
      return UsageMistake(option.name + ": " + Quoted(name) +
                          " is not a kind of warning" +
                          (near.empty() ? " (--help lists them)"
                                        : "; did you mean " + near + "?"));
    }
    kinds |= KindBit(*kind);
    if (comma == std::string_view::npos) return Status();
    list.remove_prefix(comma + 1);
  }
}

Status ReadBankNumber(const ParsedOption& option, int& number) {
  const std::optional<int> read = NumberIn(option.value, 0, 65535);
  if (!read) {
    return UsageMistake(option.name + ": " + Quoted(option.value) +
                        " is not a bank number from 0 to 65535");
  }
  number = *read;
  return Status();
}

// P:FILE[:N], at most once a program.
Status ReadInstrument(const ParsedOption& option,
                      std::vector<InstrumentChoice>& choices) {
  const std::optional<InstrumentChoice> choice =
      ParseInstrumentChoice(option.value);
  if (!choice) {
    return UsageMistake(option.name + ": " + Quoted(option.value) +
                        " is not PROGRAM:FILE or PROGRAM:FILE:NUMBER (a "
                        "program from 0 to 254)");
  }
  for (const InstrumentChoice& given : choices) {
    if (given.program == choice->program) {
      return UsageMistake(option.name + ": program " +
                          std::to_string(choice->program) +
                          " is given an instrument twice");
    }
  }
  choices.push_back(*choice);
  return Status();
}

}  // namespace

bool IsSharedOption(int id) {
  return std::any_of(
      std::begin(kSharedOptions), std::end(kSharedOptions),
      [id](const OptionDefinition& option) { return option.id == id; });
}

Status ReadSharedOption(const ParsedOption& option, SharedSettings& settings) {
  assert(IsSharedOption(option.id));
  SongSettings& song = settings.song;
  switch (static_cast<SharedOptionId>(option.id)) {
    case kHelpOption: settings.help = true; break;
    case kVersionOption: settings.version = true; break;
    case kVerboseOption: settings.verbose = true; break;
    case kFitOption: song.fit = true; break;
    case kReleasesOption: song.releases = true; break;
    case kNoReleasesOption: song.releases = false; break;
    case kNoDynamicsOption: song.dynamics = false; break;
    case kStrictOption: song.strict = true; break;
    case kBankOption: song.bank = option.value; break;
    case kBankNumberOption: return ReadBankNumber(option, song.bank_number);
    case kInstrumentOption: return ReadInstrument(option, song.instruments);
    case kMidiClockOption: return ReadClock(option, song.midi_clock);
    case kAcceptOption: return ReadWarningKinds(option, song.accepted);
  }
  return Status();
}

Status ReadClock(const ParsedOption& option, int& clock) {
  const std::optional<int> read = NumberIn(option.value, 1, kHighestClock);
  if (!read) {
    return UsageMistake(option.name + ": " + Quoted(option.value) +
                        " is not a clock from 1 to 65535");
  }
  clock = *read;
  return Status();
}

}  // namespace cmf2inc
