#include "command_line/shared_options.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace cmf2inc {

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
    case kNoReleasesOption: song.releases = false; break;
    case kNoDynamicsOption: song.dynamics = false; break;
    case kStrictOption: song.strict = true; break;
    case kBankOption: song.bank = option.value; break;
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
