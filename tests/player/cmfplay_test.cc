// The DOS player routine, player/cmfplay.asm, assembled by NASM and run on
// an emulated 8086: it writes the reference player's registers, step by
// step, through the chip's ports with the cards' delays; it touches no
// memory but its song, its state and its stack; and it keeps the registers
// it promises to keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "listing/listing_style.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "support/nasm.h"
#include "support/player_songs.h"
#include "support/real_mode_machine.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"
#ifdef CMF2INC_HAVE_SOUND
#include "sound/opl_emulator.h"
#include "sound/ring_out.h"
#endif

namespace cmf2inc {
namespace {

using testing::Bytes;
using testing::ConvertBytes;
using testing::ConvertedCase;
using testing::ConvertedPlayerCases;
using testing::CpuRegisters;
using testing::DemoSongBytes;
using testing::EveryCodeSong;
using testing::HandMadeSong;
using testing::HeldNotesSong;
using testing::Linear;
using testing::NasmRun;
using testing::NoBlockInUseSong;
using testing::NoInstrumentsSong;
using testing::ReadWholeFile;
using testing::RealModeMachine;
using testing::RunNasm;
using testing::TemporaryFolder;
using testing::WriteWholeFile;
using Writes = std::vector<std::pair<int, int>>;  // register, value

// The status reads after an index write and after a data write, as the
// original cards need them.
constexpr int kIndexDelay = 6;
constexpr int kDataDelay = 35;

// The most stack a call of the routine takes below its return address, as
// docs/dos-routine.md states it.
constexpr uint16_t kStackBytes = 30;

constexpr uint16_t kRoutineSegment = 0x1000;
constexpr uint16_t kSongSegment = 0x2345;
constexpr uint16_t kSongOrigin = 0x0400;
constexpr uint16_t kStackSegment = 0x5000;
constexpr uint16_t kStackTop = 0xFFF0;
constexpr uint16_t kNearReturn = 0xFFF0;  // in the routine's segment
constexpr uint16_t kFarReturnSegment = 0x6000;

// The routine as the tests load it: assembled at offset 0 of its segment.
struct Routine {
  std::string image;  // the code, its tables and its state
  uint16_t init = 0, init_ext = 0, step = 0, stop = 0, repeat = 0, ended = 0;
  uint16_t state = 0, state_size = 0, code_size = 0;
  bool far = false;  // assembled with CMF_FAR: called far, returns far
  uint16_t port = 0x388;
};

uint16_t WordAt(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

Routine AssembleRoutine(const TemporaryFolder& folder, bool far = false,
                        uint16_t port = 0x388) {
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("routine.asm"),
                             "        org 0\n"
                             "%include \"cmfplay.asm\"\n"
                             "cmf_test_symbols:\n"
                             "        dw CMF_PlayInit, CMF_PlayStep\n"
                             "        dw CMF_PlayStop, CMF_PlayState\n"
                             "        dw CMF_PlayStateSize, CMF_PlayCodeSize\n"
                             "        dw CMF_PlayInitExt, CMF_PlayRepeat\n"
                             "        dw CMF_PlayEnded\n"));
  std::vector<std::string> options;
  if (far) options.push_back("-DCMF_FAR");
  if (port != 0x388) {
    char define[32];
    std::snprintf(define, sizeof define, "-DCMF_OPL_PORT=0x%X", port);
    options.push_back(define);
  }
  const NasmRun nasm = RunNasm(folder, "routine.asm", "bin", options);
  EXPECT_TRUE(nasm.ran);
  EXPECT_EQ(nasm.messages, "");
  Routine routine;
  routine.far = far;
  routine.port = port;
  if (nasm.output.size() < 18) return routine;
  const size_t symbols = nasm.output.size() - 18;
  routine.image = nasm.output.substr(0, symbols);
  routine.init = WordAt(nasm.output, symbols);
  routine.step = WordAt(nasm.output, symbols + 2);
  routine.stop = WordAt(nasm.output, symbols + 4);
  routine.state = WordAt(nasm.output, symbols + 6);
  routine.state_size = WordAt(nasm.output, symbols + 8);
  routine.code_size = WordAt(nasm.output, symbols + 10);
  routine.init_ext = WordAt(nasm.output, symbols + 12);
  routine.repeat = WordAt(nasm.output, symbols + 14);
  routine.ended = WordAt(nasm.output, symbols + 16);
  return routine;
}

// A song's data as the routine reads it, assembled at kSongOrigin of its
// segment, and what CMF_PlayInit and CMF_PlayInitExt are given.
struct SongData {
  std::string image;
  uint16_t offsets = 0, instruments = 0, count = 0;
  uint16_t rhythm = 0, voices = kAllVoicesMask;
  bool loop_point = false;
};

SongData AssembleListing(const TemporaryFolder& folder,
                         const std::string& listing,
                         const PlayerInput& extensions = PlayerInput()) {
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("song.inc"), listing));
  std::string symbols =
      "        dw CMF_Offsets, CMF_Instruments\n"
      "        dw CMF_NInstruments\n";
  symbols += extensions.rhythm ? "        dw CMF_Rhythm\n" : "        dw 0\n";
  symbols += extensions.voices != kAllVoicesMask ? "        dw CMF_Voices\n"
                                                 : "        dw 1FFh\n";
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("song.asm"),
                             "        org 400h\n"
                             "%include \"song.inc\"\n"
                             "cmf_test_symbols:\n" +
                                 symbols));
  const NasmRun nasm = RunNasm(folder, "song.asm");
  EXPECT_TRUE(nasm.ran);
  EXPECT_EQ(nasm.messages, "");
  SongData song;
  if (nasm.output.size() < 10) return song;
  const size_t at = nasm.output.size() - 10;
  song.image = nasm.output.substr(0, at);
  song.offsets = WordAt(nasm.output, at);
  song.instruments = WordAt(nasm.output, at + 2);
  song.count = WordAt(nasm.output, at + 4);
  song.rhythm = WordAt(nasm.output, at + 6);
  song.voices = WordAt(nasm.output, at + 8);
  song.loop_point = extensions.loop_step.has_value();
  return song;
}

// The routine and a song in an emulated PC: the routine at 1000:0000, the
// song in segment 2345h, the stack in segment 5000h. Each call is checked:
// its port accesses (an index write, 6 reads of the status port, a data
// write, 35 reads), its memory accesses, its instructions, the registers it
// keeps and its stack.
class EmulatedPlayer {
 public:
  struct Outcome {
    bool returned = false;
    bool carry = false;
    uint16_t ax = 0;
    Writes writes;
  };

  EmulatedPlayer(const Routine& routine, const SongData& song)
      : routine_(routine), song_(song) {
    const uint32_t base = Linear(kRoutineSegment, 0);
    const uint32_t data = Linear(kSongSegment, kSongOrigin);
    const uint32_t stack = Linear(kStackSegment, kStackTop);
    const uint32_t stack_bottom = stack - (routine.far ? 4 : 2) - kStackBytes;
    const auto size = [](const std::string& image) {
      return static_cast<uint32_t>(image.size());
    };
    machine_.Put(base, routine.image);
    machine_.Put(data, song.image);
    // The emulator cannot check the reads of a routine that returns far
    // (see RealModeMachine); its reads are the near one's.
    if (!routine.far) {
      machine_.readable = {{base, base + size(routine.image)},
                           {data, data + size(song.image)},
                           {stack_bottom, stack}};
    }
    machine_.writable = {
        {base + routine.state, base + routine.state + routine.state_size},
        {stack_bottom, stack}};
    machine_.executable = {{base, base + routine.code_size},
                           {ReturnAddress(), ReturnAddress() + 1}};
    machine_.on_in = [this](uint16_t port, int size) {
      return OnIn(port, size);
    };
    machine_.on_out = [this](uint16_t port, int size, uint16_t value) {
      OnOut(port, size, value);
    };
  }

  Outcome Init() {
    CpuRegisters registers = Garbage();
    registers.ds = kSongSegment;
    registers.si = song_.offsets;
    registers.di = song_.instruments;
    registers.cx = song_.count;
    return Call(routine_.init, registers);
  }
  // With the song's extensions: BX, DX and AL as well.
  Outcome InitExt() {
    CpuRegisters registers = Garbage();
    registers.ds = kSongSegment;
    registers.si = song_.offsets;
    registers.di = song_.instruments;
    registers.cx = song_.count;
    registers.bx = song_.rhythm;
    registers.dx = song_.voices;
    registers.ax = song_.loop_point ? 0xA101 : 0xA100;
    return Call(routine_.init_ext, registers);
  }
  Outcome Step() { return Call(routine_.step, Garbage()); }
  Outcome Stop() { return Call(routine_.stop, Garbage()); }
  Outcome Repeat(bool on) {
    CpuRegisters registers = Garbage();
    registers.ax = on ? 0xA1FF : 0xA100;
    return Call(routine_.repeat, registers);
  }
  // Whether CMF_PlayEnded says the song has ended; it must write nothing
  // and return FFFFh with the carry or 0 without it.
  bool Ended() {
    const Outcome outcome = Call(routine_.ended, Garbage());
    if (!outcome.writes.empty()) faults_.push_back("CMF_PlayEnded writes");
    if (outcome.ax != (outcome.carry ? 0xFFFF : 0)) {
      faults_.push_back("CMF_PlayEnded's AX is not its carry");
    }
    return outcome.carry;
  }

  std::vector<std::string> faults() const {
    std::vector<std::string> all = machine_.faults();
    all.insert(all.end(), faults_.begin(), faults_.end());
    return all;
  }

 private:
  enum class Phase { kIndex, kAfterIndex, kAfterData };

  // Registers no call may rely on, and flags that a call must change: the
  // direction flag set (an interrupted program may leave it so), and the
  // carry set.
  static CpuRegisters Garbage() {
    CpuRegisters registers;
    registers.ax = 0xA1A1;
    registers.bx = 0xB1B1;
    registers.cx = 0xC1C1;
    registers.dx = 0xD1D1;
    registers.si = 0x5151;
    registers.di = 0xD2D2;
    registers.bp = 0xB2B2;
    registers.ds = 0x7777;
    registers.es = 0x8888;
    registers.flags = 0x0002 | testing::kDirectionFlag | testing::kCarryFlag;
    return registers;
  }

  uint32_t ReturnAddress() const {
    return routine_.far ? Linear(kFarReturnSegment, 0)
                        : Linear(kRoutineSegment, kNearReturn);
  }

  Outcome Call(uint16_t entry, CpuRegisters registers) {
    registers.cs = kRoutineSegment;
    registers.ip = entry;
    registers.ss = kStackSegment;
    registers.sp = kStackTop - (routine_.far ? 4 : 2);
    if (routine_.far) {
      machine_.PutWord(Linear(kStackSegment, registers.sp), 0);
      machine_.PutWord(Linear(kStackSegment, registers.sp + 2),
                       kFarReturnSegment);
    } else {
      machine_.PutWord(Linear(kStackSegment, registers.sp), kNearReturn);
    }
    machine_.set_registers(registers);
    writes_.clear();
    phase_ = Phase::kIndex;
    Outcome outcome;
    outcome.returned = machine_.RunUntil(ReturnAddress(), 5'000'000);
    if (!outcome.returned) {
      faults_.push_back("a call does not return");
      return outcome;
    }
    if (phase_ == Phase::kAfterIndex ||
        (phase_ == Phase::kAfterData && reads_ != kDataDelay)) {
      faults_.push_back("returns before its last write is complete");
    }
    const CpuRegisters after = machine_.registers();
    const auto kept = [&](const char* name, uint16_t before, uint16_t now) {
      if (before != now) {
        faults_.push_back(std::string("changes ") + name);
      }
    };
    kept("BX", registers.bx, after.bx);
    kept("CX", registers.cx, after.cx);
    kept("DX", registers.dx, after.dx);
    kept("SI", registers.si, after.si);
    kept("DI", registers.di, after.di);
    kept("BP", registers.bp, after.bp);
    kept("DS", registers.ds, after.ds);
    kept("ES", registers.es, after.es);
    kept("SS", registers.ss, after.ss);
    kept("SP", kStackTop, after.sp);
    if (after.flags & testing::kDirectionFlag) {
      faults_.push_back("leaves the direction flag set");
    }
    outcome.carry = (after.flags & testing::kCarryFlag) != 0;
    outcome.ax = after.ax;
    outcome.writes = writes_;
    return outcome;
  }

  uint16_t OnIn(uint16_t port, int size) {
    if (port != routine_.port || size != 1) {
      faults_.push_back("reads port " + std::to_string(port));
    }
    ++reads_;
    return 0;
  }

  void OnOut(uint16_t port, int size, uint16_t value) {
    if (size != 1) faults_.push_back("writes a word to a port");
    if (port == routine_.port) {
      if (phase_ == Phase::kAfterIndex ||
          (phase_ == Phase::kAfterData && reads_ != kDataDelay)) {
        faults_.push_back("writes an index after " + std::to_string(reads_) +
                          " status reads");
      }
      index_ = value & 0xFF;
      phase_ = Phase::kAfterIndex;
    } else if (port == routine_.port + 1) {
      if (phase_ != Phase::kAfterIndex || reads_ != kIndexDelay) {
        faults_.push_back("writes data after " + std::to_string(reads_) +
                          " status reads, or without an index");
      }
      writes_.emplace_back(index_, value & 0xFF);
      phase_ = Phase::kAfterData;
    } else {
      faults_.push_back("writes port " + std::to_string(port));
    }
    reads_ = 0;
  }

  const Routine routine_;
  const SongData song_;
  RealModeMachine machine_;
  Phase phase_ = Phase::kIndex;
  int reads_ = 0;
  int index_ = 0;
  Writes writes_;
  std::vector<std::string> faults_;
};

void LogWrites(RegisterLog& log, int64_t step, const Writes& writes) {
  log.BeginStep(step);
  for (const auto& [reg, value] : writes) {
    log.Write(reg, static_cast<uint8_t>(value));
  }
}

// How a test starts the routine and repeats the song.
struct Playing {
  bool extensions = false;  // CMF_PlayInitExt, not CMF_PlayInit
  // With a repeat: CMF_PlayRepeat turns it on before CMF_PlayInit, or
  // after, and off after this call (the last restart's); 0 for none.
  int64_t last_restart = 0;
  bool repeat_before_init = false;
};

// The log of CMF_PlayInit and of CMF_PlayStep until it reports the end (at
// most `most_steps` calls). A step after the end must report it again and
// write nothing, and CMF_PlayEnded must say so only once it has ended.
std::string PlayWhole(EmulatedPlayer& player, int64_t most_steps,
                      const Playing& playing = {}) {
  RegisterLog log;
  const bool repeat = playing.last_restart > 0;
  if (repeat && playing.repeat_before_init) player.Repeat(true);
  const EmulatedPlayer::Outcome init =
      playing.extensions ? player.InitExt() : player.Init();
  EXPECT_TRUE(init.returned);
  LogWrites(log, 0, init.writes);
  if (repeat && !playing.repeat_before_init) player.Repeat(true);
  for (int64_t step = 1;; ++step) {
    if (step > most_steps) {
      ADD_FAILURE() << "no end after " << most_steps << " steps";
      break;
    }
    EXPECT_FALSE(player.Ended()) << "before step " << step;
    const EmulatedPlayer::Outcome played = player.Step();
    if (!played.returned) break;
    LogWrites(log, step, played.writes);
    if (played.carry) {
      EXPECT_EQ(played.ax, 0xFFFF) << "step " << step << " ends the song";
      break;
    }
    EXPECT_EQ(played.ax, 0) << "step " << step;
    if (step == playing.last_restart) player.Repeat(false);
  }
  EXPECT_TRUE(player.Ended()) << "after the end";
  const EmulatedPlayer::Outcome after = player.Step();
  EXPECT_TRUE(after.carry) << "a step after the end";
  EXPECT_EQ(after.ax, 0xFFFF) << "a step after the end";
  EXPECT_EQ(after.writes, Writes{}) << "a step after the end";
  return log.text();
}

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    const size_t end = log.find('\n', start);
    lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The first write where the two logs part, or where one ends first.
void ExpectSameLog(const std::string& routine, const std::string& reference) {
  const std::vector<std::string> ours = LogLines(routine);
  const std::vector<std::string> theirs = LogLines(reference);
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    if (ours[i] != theirs[i]) {
      ADD_FAILURE() << "write " << i + 1 << ": the routine writes \"" << ours[i]
                    << "\", the reference player \"" << theirs[i] << "\"";
      return;
    }
  }
  EXPECT_EQ(ours.size(), theirs.size())
      << "the routine writes " << ours.size() << " registers, the reference "
      << "player " << theirs.size() << "; the first of the rest: \""
      << (ours.size() > theirs.size() ? ours[theirs.size()]
                                      : theirs[ours.size()])
      << "\"";
}

void ExpectNoFaults(const EmulatedPlayer& player) {
  for (const std::string& fault : player.faults()) ADD_FAILURE() << fault;
}

ListingStyle NasmStyle(bool releases = false) {
  ListingStyle style;
  style.syntax = &kNasmSyntax;
  style.clock_symbol = true;
  style.releases = releases;
  return style;
}

class PlayerRoutineTest : public ::testing::Test {
 protected:
  TemporaryFolder folder_;
};

TEST_F(PlayerRoutineTest, WritesTheReferencePlayersRegistersStepByStep) {
  const Routine routine = AssembleRoutine(folder_);
  for (const ConvertedCase& c : ConvertedPlayerCases()) {
    SCOPED_TRACE(c.what);
    const ListingStyle style = NasmStyle(c.releases);
    const auto converted = ConvertBytes(c.song, "SONG.CMF", style, c.options());
    ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
    const ListingReading reading = ReadListing(converted.listing, style);
    ASSERT_EQ(reading.problems, std::vector<std::string>{});
    const PlayerInput input = PlayerInputOf(reading.listing);

    EmulatedPlayer player(routine,
                          AssembleListing(folder_, converted.listing, input));
    const bool extended = c.rhythm || c.loop_step || c.voices;
    const std::string log =
        PlayWhole(player, SongSteps(input) + 10, {.extensions = extended});
    ExpectSameLog(log, PlayToRegisterLog(input));
    ExpectNoFaults(player);
  }
}

// A song made by hand as the routine reads it: instruments, blocks, the
// offsets table and the drums' table, from kSongOrigin.
SongData DataOf(const HandMadeSong& song) {
  SongData data;
  data.instruments = kSongOrigin;
  data.count = static_cast<uint16_t>(song.instruments.size());
  for (const InstrumentRegisters& record : song.instruments) {
    data.image.append(record.begin(), record.end());
  }
  std::array<uint16_t, kBlockCount> starts{};
  for (int b = 0; b < kBlockCount; ++b) {
    starts[b] = static_cast<uint16_t>(kSongOrigin + data.image.size());
    data.image.append(song.blocks[b].begin(), song.blocks[b].end());
  }
  data.offsets = static_cast<uint16_t>(kSongOrigin + data.image.size());
  for (int b = 0; b < kBlockCount; ++b) {
    const uint16_t use = song.in_use[b] ? 1 : 0;
    const auto restart = static_cast<uint16_t>(starts[b] + song.restart[b]);
    for (uint16_t word : {use, starts[b], restart}) {
      data.image += static_cast<char>(word & 0xFF);
      data.image += static_cast<char>(word >> 8);
    }
  }
  if (song.rhythm) {
    data.rhythm = static_cast<uint16_t>(kSongOrigin + data.image.size());
    const Bytes rhythm = song.RhythmBytes();
    data.image.append(rhythm.begin(), rhythm.end());
  }
  data.voices = song.voices;
  data.loop_point = song.loop_step.has_value();
  return data;
}

TEST_F(PlayerRoutineTest, PlaysEveryCodeAsTheReferencePlayerDoes) {
  const HandMadeSong every_code = EveryCodeSong();
  const HandMadeSong no_instruments = NoInstrumentsSong();
  const HandMadeSong no_block_in_use = NoBlockInUseSong();

  struct Case {
    const char* what;
    const HandMadeSong& song;
    bool far;
    uint16_t port;
  };
  for (const Case& c : {
           Case{"every code, called near", every_code, false, 0x388},
           Case{"every code, called far, another port", every_code, true,
                0x228},
           Case{"no instruments", no_instruments, false, 0x388},
           Case{"no block in use", no_block_in_use, false, 0x388},
       }) {
    SCOPED_TRACE(c.what);
    const Routine routine = AssembleRoutine(folder_, c.far, c.port);
    const PlayerInput input = c.song.Input();
    EmulatedPlayer player(routine, DataOf(c.song));
    const std::string log = PlayWhole(player, SongSteps(input) + 10);
    ExpectSameLog(log, PlayToRegisterLog(input));
    ExpectNoFaults(player);
  }
}

TEST_F(PlayerRoutineTest, PlaysTheListingsExtensionsAsTheReferencePlayerDoes) {
  for (const bool far : {false, true}) {
    const Routine routine = AssembleRoutine(folder_, far);
    for (const testing::ExtendedCase& c : testing::ExtendedPlayerCases()) {
      SCOPED_TRACE(std::string(c.what) + (far ? ", called far" : ""));
      const PlayerInput input = c.song.Input();
      EmulatedPlayer player(routine, DataOf(c.song));
      const std::string log =
          PlayWhole(player, SongSteps(input) + 10, {.extensions = true});
      ExpectSameLog(log, PlayToRegisterLog(input));
      ExpectNoFaults(player);
    }
  }
}

// CMF_PlayInit plays a listing with extensions as a player that does not
// know them: in step, without drums, on every voice, once.
TEST_F(PlayerRoutineTest, InitWithoutExtensionsPlaysTheListingInStep) {
  const Routine routine = AssembleRoutine(folder_);
  for (const testing::ExtendedCase& c : testing::ExtendedPlayerCases()) {
    SCOPED_TRACE(c.what);
    HandMadeSong plain = c.song;
    plain.rhythm.reset();
    plain.voices = kAllVoicesMask;
    plain.loop_step.reset();
    const PlayerInput input = plain.Input();
    EmulatedPlayer player(routine, DataOf(c.song));
    const std::string log = PlayWhole(player, SongSteps(input) + 10);
    ExpectSameLog(log, PlayToRegisterLog(input));
    ExpectNoFaults(player);
  }
}

// Three passes: CMF_PlayRepeat turns the repeat on before or after
// CMF_PlayInitExt and off after the second restart; the hand-made songs
// with extensions, the demo, which repeats from its start, and the
// converter's listings with extensions.
TEST_F(PlayerRoutineTest, RepeatsAsTheReferencePlayerDoesOverThreePasses) {
  std::vector<testing::ExtendedCase> cases = testing::ExtendedPlayerCases();
  const auto converted = ConvertBytes(DemoSongBytes(), "SONG.CMF", NasmStyle());
  cases.push_back(
      {"the demo", testing::SongOfListing(
                       ReadListing(converted.listing, NasmStyle()).listing)});
  for (const ConvertedCase& c : testing::ConvertedExtensionCases()) {
    cases.push_back({c.what, testing::ConvertedSong(c, NasmStyle())});
  }
  for (const bool far : {false, true}) {
    const Routine routine = AssembleRoutine(folder_, far);
    bool before = far;
    for (const testing::ExtendedCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (far ? ", called far" : "") +
                   (before ? ", repeat before init" : ""));
      const PlayerInput input = c.song.Input();
      EmulatedPlayer player(routine, DataOf(c.song));
      const std::string log =
          PlayWhole(player, PlayedSteps(input, 2) + 10,
                    {.extensions = true,
                     .last_restart = testing::LastRestartCall(input, 2),
                     .repeat_before_init = before});
      ExpectSameLog(log, PlayToRegisterLog(input, 2));
      ExpectNoFaults(player);
      before = !before;
    }
  }
}

TEST_F(PlayerRoutineTest, StopSilencesEveryVoiceFromWhereItIs) {
  const auto converted = ConvertBytes(DemoSongBytes(), "SONG.CMF", NasmStyle());
  EmulatedPlayer player(AssembleRoutine(folder_),
                        AssembleListing(folder_, converted.listing));
  ASSERT_TRUE(player.Init().returned);
  constexpr int kSteps = 20;
  for (int step = 1; step <= kSteps; ++step) {
    ASSERT_FALSE(player.Step().carry);
  }
  const ListingReading reading = ReadListing(converted.listing, NasmStyle());
  const EmulatedPlayer::Outcome stop = player.Stop();
  EXPECT_TRUE(stop.returned);
  EXPECT_EQ(stop.writes, testing::ReferenceStopWrites(
                             PlayerInputOf(reading.listing), kSteps));
  EXPECT_TRUE(player.Ended());
  const EmulatedPlayer::Outcome after = player.Step();
  EXPECT_TRUE(after.carry);
  EXPECT_EQ(after.writes, Writes{}) << "a step after a stop";
  ExpectNoFaults(player);

  // Drums and a repeat: the stop turns rhythm mode off and silences the
  // drums' voices too, and ends the repeat.
  const HandMadeSong drums = testing::RhythmLoopSong();
  EmulatedPlayer repeating(AssembleRoutine(folder_), DataOf(drums));
  ASSERT_TRUE(repeating.Repeat(true).returned);
  ASSERT_TRUE(repeating.InitExt().returned);
  for (int step = 1; step <= 9; ++step) {
    ASSERT_FALSE(repeating.Step().carry);
  }
  EXPECT_EQ(repeating.Stop().writes,
            testing::ReferenceStopWrites(drums.Input(), 9, 1));
  EXPECT_TRUE(repeating.Ended());
  ExpectNoFaults(repeating);
}

#ifdef CMF2INC_HAVE_SOUND
// The routine's writes heard through the emulator: each call's writes,
// then a step of sound at 16 steps a second.
class Listener {
 public:
  Listener() : chip_(kChipRate), step_(kChipRate / 16) {}
  // The peak of the step of sound after `played`'s writes.
  int Hear(const EmulatedPlayer::Outcome& played) {
    EXPECT_TRUE(played.returned);
    for (const auto& [reg, value] : played.writes) {
      chip_.Write(reg, static_cast<uint8_t>(value));
    }
    return Listen(step_);
  }
  int Listen(std::vector<int16_t>& samples) {
    chip_.Generate(samples);
    int peak = 0;
    for (const int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
    return peak;
  }

 private:
  OplEmulator chip_;
  std::vector<int16_t> step_;
};

// An instrument that never dies away by itself (HeldNotesSong): after a
// key-off alone all nine voices would sound on for ever.
TEST_F(PlayerRoutineTest, StopAndTheEndLeaveEveryVoiceSilentWithoutRelease) {
  const HandMadeSong song = HeldNotesSong();
  const Routine routine = AssembleRoutine(folder_);
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "CMF_PlayStop after 8 steps" : "the song's end");
    EmulatedPlayer player(routine, DataOf(song));
    Listener listener;
    listener.Hear(player.Init());
    int sounding = 0;
    for (int step = 1; step <= 8; ++step) {
      sounding = listener.Hear(player.Step());
    }
    EXPECT_GT(sounding, 2000) << "nine voices keyed on";
    if (stopped) {
      listener.Hear(player.Stop());
    } else {
      bool ended = false;
      for (int step = 9; step <= 40 && !ended; ++step) {
        const EmulatedPlayer::Outcome played = player.Step();
        ended = played.carry;
        listener.Hear(played);
      }
      EXPECT_TRUE(ended);
    }
    // The fastest release is over within the step after; then a second
    // of silence.
    std::vector<int16_t> second(kChipRate);
    EXPECT_LE(listener.Listen(second), kSilenceLevel);
    ExpectNoFaults(player);
  }
}
#endif

TEST_F(PlayerRoutineTest, TakesAtMostOneKilobyteOfCodeAndItsStateFollows) {
  const Routine routine = AssembleRoutine(folder_);
  EXPECT_GT(routine.code_size, 0);
  EXPECT_LE(routine.code_size, 1024);
  EXPECT_EQ(routine.state, routine.code_size);
  EXPECT_EQ(routine.image.size(),
            size_t{routine.code_size} + routine.state_size);
  EXPECT_LE(routine.state_size, 64);
  for (const uint16_t entry : {routine.init, routine.init_ext, routine.step,
                               routine.stop, routine.repeat, routine.ended}) {
    EXPECT_LT(entry, routine.code_size);
  }
}

// For C compilers' linkers: an OMF object (Open Watcom) and an ELF one
// (gcc-ia16), called near or far.
TEST_F(PlayerRoutineTest, AssemblesOnItsOwnAsAnObjectWithoutWarnings) {
  for (const char* format : {"bin", "obj", "elf32"}) {
    for (const bool far : {false, true}) {
      SCOPED_TRACE(std::string(format) + (far ? ", far" : ", near"));
      const NasmRun nasm = RunNasm(
          folder_, std::string(CMF2INC_SOURCE_DIR) + "/player/cmfplay.asm",
          format,
          far ? std::vector<std::string>{"-DCMF_FAR"}
              : std::vector<std::string>{});
      EXPECT_TRUE(nasm.ran);
      EXPECT_EQ(nasm.messages, "");
      EXPECT_FALSE(nasm.output.empty());
    }
  }
}

}  // namespace
}  // namespace cmf2inc
