#ifndef CMF2INC_COMMAND_LINE_SHARED_OPTIONS_H_
#define CMF2INC_COMMAND_LINE_SHARED_OPTIONS_H_

// The options both programs take, in one table with one reader: --help,
// --version, and the song's settings (how to open the song and how to
// convert it). Each program's --help tells them in its own words; adding
// one is a checklist in CONTRIBUTING.md.

#include "command_line/option_parser.h"
#include "common/status.h"
#include "song/song_settings.h"

namespace cmf2inc {

// Apart from the ids of a program's own options, which count from 0.
enum SharedOptionId {
  kHelpOption = 1000,
  kVersionOption,
  kFitOption,
  kReleasesOption,
  kNoReleasesOption,
  kNoDynamicsOption,
  kStrictOption,
  kBankOption,
  kBankNumberOption,
  kInstrumentOption,
  kMidiClockOption,
  kAcceptOption,
  kRhythmOption,
  kLoopOption,
  kVoicesOption,
  kVerboseOption,
};

inline constexpr OptionDefinition kSharedOptions[] = {
    {kHelpOption, 'h', "help", false},
    {kVersionOption, 'V', "version", false},
    {kFitOption, '\0', "fit", false},
    {kReleasesOption, '\0', "releases", false},
    {kNoReleasesOption, '\0', "no-releases", false},
    {kNoDynamicsOption, '\0', "no-dynamics", false},
    {kStrictOption, '\0', "strict", false},
    {kBankOption, '\0', "bank", true},
    {kBankNumberOption, '\0', "bank-number", true},
    {kInstrumentOption, '\0', "instrument", true},
    {kMidiClockOption, '\0', "midi-clock", true},
    {kAcceptOption, '\0', "accept", true},
    {kRhythmOption, '\0', "rhythm", false},
    {kLoopOption, '\0', "loop", true},
    {kVoicesOption, '\0', "voices", true},
    {kVerboseOption, 'v', "verbose", false},
};

// What the shared options ask for.
struct SharedSettings {
  bool help = false;
  bool version = false;
  bool verbose = false;  // tell what the listing plays
  SongSettings song;
};

bool IsSharedOption(int id);

// Reads one of kSharedOptions into `settings`; fails with kExitUsage.
Status ReadSharedOption(const ParsedOption& option, SharedSettings& settings);

// Checks what the shared options ask for together, once all are read (the
// voices --rhythm leaves to the notes); fails with kExitUsage.
Status CheckSharedSettings(const SharedSettings& settings);

// The largest clock a song can have: the CMF header's word.
inline constexpr int kHighestClock = 65535;

// An option's value as a clock, 1 to kHighestClock ticks a second
// (--midi-clock, the preview's --ticks-per-second); fails with kExitUsage.
Status ReadClock(const ParsedOption& option, int& clock);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_SHARED_OPTIONS_H_
