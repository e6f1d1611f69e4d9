// The portable C player, player/cmfplay.c, compiled as C89 into the suite:
// over the listings of the test songs, of hand-made listings and of a few
// hundred generated songs with every listing option, its writes are the
// reference player's, step by step; it stops, ends and repeats as its
// header says; and it compiles without a warning as C89, C99 and C++.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmfplay.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "listing/listing_style.h"
#include "score/register_log.h"
#include "support/c_compiler.h"
#include "support/fixtures.h"
#include "support/player_songs.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::Bytes;
using testing::ConvertBytes;
using testing::HandMadeSong;
using Writes = std::vector<std::pair<int, int>>;  // register, value

// A listing's data as a C listing defines it: records of eleven bytes, the
// four blocks, an offsets table of pointers into them, and the listing's
// extensions.
class CSong {
 public:
  explicit CSong(const HandMadeSong& song)
      : count_(static_cast<unsigned>(song.instruments.size())),
        blocks_(song.blocks),
        rhythm_(song.RhythmBytes()) {
    // One record at least, as a C listing holds one for no instrument.
    records_.resize(std::max<size_t>(1, song.instruments.size()) * 11);
    for (size_t i = 0; i < song.instruments.size(); ++i) {
      std::copy(song.instruments[i].begin(), song.instruments[i].end(),
                records_.begin() + static_cast<ptrdiff_t>(11 * i));
    }
    for (int b = 0; b < kBlockCount; ++b) {
      offsets_[b] = {static_cast<unsigned short>(song.in_use[b] ? 1 : 0),
                     blocks_[b].data(), blocks_[b].data() + song.restart[b]};
    }
    extensions_.rhythm = rhythm_.empty() ? nullptr : rhythm_.data();
    extensions_.voices = song.voices;
    extensions_.loop_point = song.loop_step.has_value();
  }
  explicit CSong(const ParsedListing& listing)
      : CSong(testing::SongOfListing(listing)) {}

  const cmf2inc_block* offsets() const { return offsets_.data(); }
  const unsigned char (*instruments() const)[11] {
    return reinterpret_cast<const unsigned char(*)[11]>(records_.data());
  }
  unsigned count() const { return count_; }
  const cmf_extensions* extensions() const { return &extensions_; }

 private:
  unsigned count_;
  std::vector<unsigned char> records_;
  std::array<Bytes, kBlockCount> blocks_;
  Bytes rhythm_;
  std::array<cmf2inc_block, kBlockCount> offsets_{};
  cmf_extensions extensions_{};
};

// The C player on a song, each write logged as the register log logs it.
class LoggedPlayer {
 public:
  explicit LoggedPlayer(const CSong& song) {
    cmf_player_init_extended(&player_, song.offsets(), song.instruments(),
                             song.count(), song.extensions(),
                             &LoggedPlayer::Write, this);
  }
  // Steps until the end (at most `most_steps` calls); a step after the end
  // must report it again and write nothing. With `last_restart`, the song
  // repeats for ever until that call and ends at its next end.
  void PlayToTheEnd(int64_t most_steps, int64_t last_restart = 0) {
    if (last_restart > 0) cmf_player_repeat(&player_, CMF_REPEAT_FOREVER);
    for (;;) {
      if (step_ >= most_steps) {
        ADD_FAILURE() << "no end after " << most_steps << " steps";
        return;
      }
      EXPECT_TRUE(cmf_player_playing(&player_));
      if (Step()) break;
      if (step_ == last_restart) cmf_player_repeat(&player_, 0);
    }
    EXPECT_FALSE(cmf_player_playing(&player_));
    const size_t written = writes_.size();
    EXPECT_NE(cmf_player_step(&player_), 0) << "a step after the end";
    EXPECT_EQ(writes_.size(), written) << "a step after the end writes";
  }
  bool Step() {
    log_.BeginStep(++step_);
    return cmf_player_step(&player_) != 0;
  }
  cmf_player& player() { return player_; }
  const std::string& log() const { return log_.text(); }
  Writes& writes() { return writes_; }

 private:
  static void Write(void* context, unsigned reg, unsigned value) {
    auto* self = static_cast<LoggedPlayer*>(context);
    EXPECT_LE(reg, 0xF5u);
    EXPECT_LE(value, 0xFFu);
    self->log_.Write(static_cast<int>(reg), static_cast<uint8_t>(value));
    self->writes_.emplace_back(reg, value);
  }

  cmf_player player_{};
  RegisterLog log_;
  Writes writes_;
  int64_t step_ = 0;
};

// The C player's log of `song`, repeated `loops` times.
std::string CPlayerLog(const CSong& song, const PlayerInput& input,
                       int64_t loops = 0) {
  LoggedPlayer player(song);
  player.PlayToTheEnd(PlayedSteps(input, loops) + 10,
                      loops > 0 ? testing::LastRestartCall(input, loops) : 0);
  return player.log();
}

ListingStyle CStyle(bool releases) {
  ListingStyle style;
  style.syntax = &kCSyntax;
  style.releases = releases;
  return style;
}

// Where two logs first part, or where one ends first.
std::string FirstDifference(const std::string& ours,
                            const std::string& theirs) {
  size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) {
    ++at;
  }
  if (at == ours.size() && at == theirs.size()) return "";
  const size_t line = ours.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t start = line == std::string::npos ? 0 : line + 1;
  return "the C player writes \"" + ours.substr(start, 12) +
         "\", the reference player \"" + theirs.substr(start, 12) + "\"";
}

TEST(CPlayerTest, WritesTheReferencePlayersRegistersOnTheTestSongs) {
  for (const testing::ConvertedCase& c : testing::ConvertedPlayerCases()) {
    SCOPED_TRACE(c.what);
    const ListingStyle style = CStyle(c.releases);
    const auto converted = ConvertBytes(c.song, "SONG.CMF", style, c.options());
    ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
    const ListingReading reading = ReadListing(converted.listing, style);
    const PlayerInput input = PlayerInputOf(reading.listing);
    EXPECT_EQ(FirstDifference(CPlayerLog(CSong(reading.listing), input),
                              PlayToRegisterLog(input)),
              "");
  }
  for (const HandMadeSong& song :
       {testing::EveryCodeSong(), testing::NoInstrumentsSong(),
        testing::NoBlockInUseSong(), testing::HeldNotesSong()}) {
    const PlayerInput input = song.Input();
    EXPECT_EQ(FirstDifference(CPlayerLog(CSong(song), input),
                              PlayToRegisterLog(input)),
              "");
  }
}

// A song of random notes, program changes and rests on twelve channels,
// with up to six instruments, from `seed`.
Bytes GeneratedSong(uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  CmfSongWriter song;
  const uint32_t instruments = next(7);
  for (uint32_t i = 0; i < instruments; ++i) {
    InstrumentRegisters record;
    for (uint8_t& byte : record) byte = static_cast<uint8_t>(next(256));
    song.Instrument(record);
  }
  std::vector<std::pair<int, int>> sounding;  // channel, note
  const uint32_t events = 10 + next(150);
  for (uint32_t e = 0; e < events; ++e) {
    const uint32_t kind = next(10);
    const uint64_t delta =
        next(4) == 0 ? 0 : (next(20) == 0 ? next(30000) : next(40));
    const int channel = static_cast<int>(next(12));
    if (kind < 5) {
      const int note = static_cast<int>(next(128));
      song.NoteOn(delta, channel, note);
      sounding.emplace_back(channel, note);
    } else if (kind < 8 && !sounding.empty()) {
      const size_t which = next(static_cast<uint32_t>(sounding.size()));
      song.NoteOff(delta, sounding[which].first, sounding[which].second);
      sounding.erase(sounding.begin() + static_cast<ptrdiff_t>(which));
    } else {
      song.Program(delta, channel, static_cast<int>(next(8)));
    }
  }
  return song.EndOfTrack(next(200)).Bytes();
}

TEST(CPlayerTest, WritesTheReferencePlayersRegistersOnGeneratedSongs) {
  constexpr int kSongs = 400;
  int compared = 0;
  for (int seed = 0; seed < kSongs; ++seed) {
    SCOPED_TRACE("song " + std::to_string(seed));
    // Every combination of --releases and --fit, in turn.
    const bool releases = seed % 2 == 1;
    const bool fit = seed % 4 >= 2;
    const ListingStyle style = CStyle(releases);
    const auto converted =
        ConvertBytes(GeneratedSong(seed), "SONG.CMF", style, {.fit = fit});
    if (converted.result.outcome != ConversionResult::kCompleted) continue;
    const ListingReading reading = ReadListing(converted.listing, style);
    const PlayerInput input = PlayerInputOf(reading.listing);
    const std::string difference = FirstDifference(
        CPlayerLog(CSong(reading.listing), input), PlayToRegisterLog(input));
    EXPECT_EQ(difference, "");
    compared += difference.empty();
  }
  // Nearly all of them convert; the default refuses none of what they hold.
  EXPECT_EQ(compared, kSongs);
}

TEST(CPlayerTest, StopSilencesEveryVoiceAndEndsTheSong) {
  const auto converted =
      ConvertBytes(testing::DemoSongBytes(), "SONG.CMF", CStyle(false));
  const ListingReading reading = ReadListing(converted.listing, CStyle(false));
  const CSong song(reading.listing);
  LoggedPlayer player(song);
  constexpr int kSteps = 20;
  for (int step = 1; step <= kSteps; ++step) ASSERT_FALSE(player.Step());
  player.writes().clear();
  cmf_player_stop(&player.player());
  EXPECT_EQ(player.writes(), testing::ReferenceStopWrites(
                                 PlayerInputOf(reading.listing), kSteps));
  EXPECT_FALSE(cmf_player_playing(&player.player()));
  player.writes().clear();
  EXPECT_TRUE(player.Step());
  EXPECT_EQ(player.writes(), Writes{}) << "a step after a stop writes";
}

TEST(CPlayerTest, PlaysTheListingsExtensionsAsTheReferencePlayerDoes) {
  for (const testing::ExtendedCase& c : testing::ExtendedPlayerCases()) {
    SCOPED_TRACE(c.what);
    const PlayerInput input = c.song.Input();
    EXPECT_EQ(FirstDifference(CPlayerLog(CSong(c.song), input),
                              PlayToRegisterLog(input)),
              "");
  }
}

// Three passes: repeated for ever and turned off after the second restart,
// of the songs with extensions and of the demo, which repeats from its
// start; and two repeats counted by the player.
TEST(CPlayerTest, RepeatsAsTheReferencePlayerDoesOverThreePasses) {
  std::vector<testing::ExtendedCase> cases = testing::ExtendedPlayerCases();
  const auto converted =
      ConvertBytes(testing::DemoSongBytes(), "SONG.CMF", CStyle(false));
  const ListingReading reading = ReadListing(converted.listing, CStyle(false));
  cases.push_back({"the demo", testing::SongOfListing(reading.listing)});
  for (const testing::ConvertedCase& c : testing::ConvertedExtensionCases()) {
    cases.push_back({c.what, testing::ConvertedSong(c, CStyle(false))});
  }
  for (const testing::ExtendedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerInput input = c.song.Input();
    EXPECT_EQ(FirstDifference(CPlayerLog(CSong(c.song), input, 2),
                              PlayToRegisterLog(input, 2)),
              "");
    const CSong c_song(c.song);
    LoggedPlayer counted(c_song);
    cmf_player_repeat(&counted.player(), 2);
    counted.PlayToTheEnd(PlayedSteps(input, 2) + 10);
    EXPECT_EQ(FirstDifference(counted.log(), PlayToRegisterLog(input, 2)), "");
  }
}

TEST(CPlayerTest, ARepeatTurnedOffBeforeTheEndEndsTheSongThere) {
  const HandMadeSong song = testing::LoopSong();
  const CSong c_song(song);
  LoggedPlayer player(c_song);
  cmf_player_repeat(&player.player(), CMF_REPEAT_FOREVER);
  cmf_player_repeat(&player.player(), 0);
  player.PlayToTheEnd(SongSteps(song.Input()) + 10);
  EXPECT_EQ(FirstDifference(player.log(), PlayToRegisterLog(song.Input())), "");
}

TEST(CPlayerTest, CompilesWithoutAWarningAsC89C99AndCxx) {
  testing::TemporaryFolder folder;
  const std::string player =
      std::string(CMF2INC_SOURCE_DIR) + "/player/cmfplay.c";
  for (const testing::CLanguage& language : testing::CLanguages()) {
    SCOPED_TRACE(language.name);
    const testing::CompilerRun run =
        testing::CompileC(folder, language, player, "cmfplay.o", {"-Werror"});
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.messages, "");
  }
}

// The header defines the offsets row's type as a C listing does, so that
// the two meet in one unit under one guard.
TEST(CPlayerTest, HeaderDefinesTheOffsetsRowAsTheListingDoes) {
  std::string lines;
  for (const std::string_view line : kCSyntax.type_lines) {
    lines += std::string(line) + "\n";
  }
  const std::string header = testing::ReadWholeFile(
      std::string(CMF2INC_SOURCE_DIR) + "/player/cmfplay.h");
  EXPECT_NE(header.find(lines), std::string::npos);
}

}  // namespace
}  // namespace cmf2inc
