#include "command_line/shared_options.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "score/score_code.h"

namespace cmf2inc {
namespace {

// The longest time and step a loop point may be given at: past any song the
// score code can time.
constexpr int64_t kLongestLoopSeconds = 1000000000;
constexpr int64_t kLastLoopStep = kLastScoreTick / kTicksPerStep;
constexpr int kFractionDigits = 6;  // microseconds; more are cut off

// Seconds written as digits, with a fraction after a point or without, as
// microseconds.
std::optional<int64_t> MicrosecondsIn(std::string_view text) {
  const size_t point = text.find('.');
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? "" : text.substr(point + 1);
  if (!digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  const std::optional<int64_t> seconds =
      NumberIn<int64_t>(whole, 0, kLongestLoopSeconds);
  if (!seconds) return std::nullopt;
  int64_t microseconds = *seconds;
  for (int d = 0; d < kFractionDigits; ++d) {
    microseconds =
        microseconds * 10 +
        (d < static_cast<int>(fraction.size()) ? fraction[d] - '0' : 0);
  }
  return microseconds;
}

// "marks", "step:N", "MM:SS.s" or seconds.
Status ReadLoop(const ParsedOption& option, SongSettings& song) {
  constexpr int64_t kMicrosecondsPerMinute = 60000000;
  const std::string_view value = option.value;
  constexpr std::string_view kStep = "step:";
  song.loop.reset();
  song.loop_marks = value == "marks";
  if (song.loop_marks) return Status();
  if (value.starts_with(kStep)) {
    if (const std::optional<int64_t> step =
            NumberIn<int64_t>(value.substr(kStep.size()), 0, kLastLoopStep)) {
      song.loop = LoopPoint{.unit = LoopPoint::kStep, .count = *step};
      return Status();
    }
  } else if (const size_t colon = value.find(':');
             colon != std::string_view::npos) {
    const std::optional<int64_t> minutes =
        NumberIn<int64_t>(value.substr(0, colon), 0, 1000000);
    const std::string_view rest = value.substr(colon + 1);
    const std::optional<int64_t> seconds = MicrosecondsIn(rest);
    if (minutes && seconds && *seconds < kMicrosecondsPerMinute &&
        rest.find('.') != 1 && rest.size() >= 2) {
      song.loop =
          LoopPoint{.unit = LoopPoint::kMicroseconds,
                    .count = *minutes * kMicrosecondsPerMinute + *seconds};
      return Status();
    }
  } else if (const std::optional<int64_t> seconds = MicrosecondsIn(value)) {
    song.loop = LoopPoint{.unit = LoopPoint::kMicroseconds, .count = *seconds};
    return Status();
  }
  return UsageMistake(option.name + ": " + Quoted(option.value) +
                      " is not a time (seconds, MM:SS.s or step:N) nor "
                      "marks");
}

// A list of voices and ranges of voices, 0 to 8: "1-8", "0,2,4-6".
Status ReadVoices(const ParsedOption& option, SongSettings& song) {
  uint16_t voices = 0;
  bool read = !option.value.empty();
  std::string_view rest = option.value;
  while (read && !rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    read = !item.empty() && (comma == std::string_view::npos || !rest.empty());
    const size_t dash = item.find('-');
    const std::optional<int> first =
        NumberIn(item.substr(0, dash), 0, kVoiceCount - 1);
    const std::optional<int> last =
        dash == std::string_view::npos
            ? first
            : NumberIn(item.substr(dash + 1), 0, kVoiceCount - 1);
    read = read && first && last && *first <= *last;
    if (!read) break;
    for (int v = *first; v <= *last; ++v) {
      voices |= static_cast<uint16_t>(1u << v);
    }
  }
  if (!read) {
    return UsageMistake(option.name + ": " + Quoted(option.value) +
                        " is not a list of voices from 0 to 8 (such as 1-8 "
                        "or 0,2-5)");
  }
  song.voices = voices;
  return Status();
}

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
    case kRhythmOption: song.rhythm = true; break;
    case kLoopOption: return ReadLoop(option, song);
    case kVoicesOption: return ReadVoices(option, song);
  }
  return Status();
}

Status CheckSharedSettings(const SharedSettings& settings) {
  const SongSettings& song = settings.song;
  if (song.rhythm && song.voices &&
      (*song.voices & ~kMelodicVoicesOfRhythmMode) != 0) {
    return UsageMistake(
        "--voices with --rhythm: voices 6 to 8 play the drums, so the notes "
        "can take voices 0 to 5 only");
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
