#include "command_line/shared_options.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace cmf2inc {
namespace {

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
    case kFitOption: song.fit = true; break;
    case kReleasesOption: song.releases = true; break;
    case kStrictOption: song.strict = true; break;
    case kBankOption: song.bank = option.value; break;
    case kBankNumberOption: return ReadBankNumber(option, song.bank_number);
    case kInstrumentOption: return ReadInstrument(option, song.instruments);
    case kMidiClockOption: return ReadClock(option, song.midi_clock);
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
