#include "command_line/shared_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace cmf2inc {
namespace {

TEST(SharedOptionsTest, SetTheSongsSettingsAndRefuseABadClock) {
  SharedSettings settings;
  for (const ParsedOption& option : std::vector<ParsedOption>{
           {kFitOption, "--fit", ""},
           {kNoReleasesOption, "--no-releases", ""},
           {kReleasesOption, "--releases", ""},  // the last one given counts
           {kNoDynamicsOption, "--no-dynamics", ""},
           {kStrictOption, "--strict", ""},
           {kBankOption, "--bank", "BANK.WAD"},
           {kMidiClockOption, "--midi-clock", "65535"},
           {kHelpOption, "-h", ""},
       }) {
    EXPECT_TRUE(ReadSharedOption(option, settings).ok()) << option.name;
  }
  EXPECT_TRUE(settings.help);
  EXPECT_FALSE(settings.version);
  EXPECT_TRUE(settings.song.fit && settings.song.releases == true &&
              !settings.song.dynamics && settings.song.strict);
  EXPECT_TRUE(
      ReadSharedOption({kNoReleasesOption, "--no-releases", ""}, settings)
          .ok());
  EXPECT_EQ(settings.song.releases, false);
  EXPECT_EQ(settings.song.bank, "BANK.WAD");
  EXPECT_EQ(settings.song.midi_clock, 65535);

  for (const char* clock : {"0", "65536", "-1", "1.5", "fast", ""}) {
    const Status read =
        ReadSharedOption({kMidiClockOption, "--midi-clock", clock}, settings);
    EXPECT_EQ(read.exit_status(), kExitUsage);
    EXPECT_EQ(read.reason(), "--midi-clock: '" + std::string(clock) +
                                 "' is not a clock from 1 to 65535");
  }
  EXPECT_EQ(settings.song.midi_clock, 65535);
}

// One table for both programs: each of its options is in both --help
// texts, which the manual pages and the README are checked against.
TEST(SharedOptionsTest, EveryOneIsInTheHelpOfBothPrograms) {
  std::vector<std::string> programs = {CMF2INC_BINARY};
#ifdef CMF2INC_PREVIEW_BINARY
  programs.push_back(CMF2INC_PREVIEW_BINARY);
#endif
  for (const std::string& program : programs) {
    const testing::RunResult help = testing::RunProgram(program, {"--help"});
    ASSERT_EQ(help.status, 0) << program;
    for (const OptionDefinition& option : kSharedOptions) {
      std::string shown = "--" + std::string(option.long_name);
      if (option.short_name != '\0') {
        shown = std::string{'-', option.short_name} + ", " + shown;
      }
      EXPECT_NE(help.out.find("  " + shown), std::string::npos)
          << program << " --help lacks " << shown;
    }
  }
}

}  // namespace
}  // namespace cmf2inc
