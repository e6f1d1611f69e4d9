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
#include "support/real_mode_machine.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"
#ifdef CMF2INC_HAVE_SOUND
#include "sound/opl_emulator.h"
#include "sound/ring_out.h"
#endif

namespace cmf2inc {
namespace {

using testing::ConvertBytes;
using testing::CpuRegisters;
using testing::Linear;
using testing::NasmRun;
using testing::ReadWholeFile;
using testing::RealModeMachine;
using testing::RunNasm;
using testing::TemporaryFolder;
using testing::WriteWholeFile;
using Bytes = std::vector<uint8_t>;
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
  uint16_t init = 0, step = 0, stop = 0;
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
  EXPECT_TRUE(
      WriteWholeFile(folder.PathOf("routine.asm"),
                     "        org 0\n"
                     "%include \"cmfplay.asm\"\n"
                     "cmf_test_symbols:\n"
                     "        dw CMF_PlayInit, CMF_PlayStep\n"
                     "        dw CMF_PlayStop, CMF_PlayState\n"
                     "        dw CMF_PlayStateSize, CMF_PlayCodeSize\n"));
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
  if (nasm.output.size() < 12) return routine;
  const size_t symbols = nasm.output.size() - 12;
  routine.image = nasm.output.substr(0, symbols);
  routine.init = WordAt(nasm.output, symbols);
  routine.step = WordAt(nasm.output, symbols + 2);
  routine.stop = WordAt(nasm.output, symbols + 4);
  routine.state = WordAt(nasm.output, symbols + 6);
  routine.state_size = WordAt(nasm.output, symbols + 8);
  routine.code_size = WordAt(nasm.output, symbols + 10);
  return routine;
}

// A song's data as the routine reads it, assembled at kSongOrigin of its
// segment, and what CMF_PlayInit is given.
struct SongData {
  std::string image;
  uint16_t offsets = 0, instruments = 0, count = 0;
};

SongData AssembleListing(const TemporaryFolder& folder,
                         const std::string& listing) {
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("song.inc"), listing));
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("song.asm"),
                             "        org 400h\n"
                             "%include \"song.inc\"\n"
                             "cmf_test_symbols:\n"
                             "        dw CMF_Offsets, CMF_Instruments\n"
                             "        dw CMF_NInstruments\n"));
  const NasmRun nasm = RunNasm(folder, "song.asm");
  EXPECT_TRUE(nasm.ran);
  EXPECT_EQ(nasm.messages, "");
  SongData song;
  if (nasm.output.size() < 6) return song;
  const size_t symbols = nasm.output.size() - 6;
  song.image = nasm.output.substr(0, symbols);
  song.offsets = WordAt(nasm.output, symbols);
  song.instruments = WordAt(nasm.output, symbols + 2);
  song.count = WordAt(nasm.output, symbols + 4);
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
  Outcome Step() { return Call(routine_.step, Garbage()); }
  Outcome Stop() { return Call(routine_.stop, Garbage()); }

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

// The log of CMF_PlayInit and of CMF_PlayStep until it reports the end (at
// most `most_steps` calls). A step after the end must report it again and
// write nothing.
std::string PlayWhole(EmulatedPlayer& player, int64_t most_steps) {
  RegisterLog log;
  const EmulatedPlayer::Outcome init = player.Init();
  EXPECT_TRUE(init.returned);
  LogWrites(log, 0, init.writes);
  for (int64_t step = 1;; ++step) {
    if (step > most_steps) {
      ADD_FAILURE() << "no end after " << most_steps << " steps";
      break;
    }
    const EmulatedPlayer::Outcome played = player.Step();
    if (!played.returned) break;
    LogWrites(log, step, played.writes);
    if (played.carry) {
      EXPECT_EQ(played.ax, 0xFFFF) << "step " << step << " ends the song";
      break;
    }
    EXPECT_EQ(played.ax, 0) << "step " << step;
  }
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

const InstrumentRegisters kLead = {0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4,
                                   0x56, 0x45, 0x00, 0x00, 0x0A};
const InstrumentRegisters kBass = {0x01, 0x01, 0x12, 0x00, 0xF3, 0xF5,
                                   0x34, 0x27, 0x00, 0x00, 0x04};
const InstrumentRegisters kBell = {0x07, 0x01, 0x17, 0x05, 0xF6, 0xF4,
                                   0x55, 0x24, 0x01, 0x00, 0x02};
const InstrumentRegisters kPad = {0x22, 0x61, 0x0F, 0x8A, 0x71, 0x62,
                                  0x13, 0x25, 0x02, 0x01, 0x07};
const InstrumentRegisters kOrgan = {0x31, 0x32, 0x06, 0x40, 0xA3, 0xB4,
                                    0x02, 0x03, 0x00, 0x03, 0x01};

Bytes DemoSong() {
  const std::string text =
      ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
  return Bytes(text.begin(), text.end());
}

// Nine notes on program 4: a load on every voice but 4, which starts with
// it. Notes on channels 9 and 10 take voice 0 over (their programs are past
// the instruments: no load). Then program changes and a second chord on
// voices still keyed on: a key-off, a load and a key-on on every voice, and
// a last note takes voice 0 over with a load.
Bytes NineVoiceSong() {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kBass).Instrument(kBell).Instrument(kPad);
  song.Instrument(kOrgan);
  for (int channel = 0; channel < 9; ++channel) song.Program(0, channel, 4);
  for (int channel = 0; channel < 9; ++channel) {
    song.NoteOn(0, channel, 40 + 5 * channel);
  }
  song.NoteOn(12, 9, 90).NoteOn(12, 10, 91);
  for (int channel = 0; channel < 11; ++channel) {
    song.NoteOff(channel == 0 ? 12 : 0, channel,
                 channel < 9 ? 40 + 5 * channel : 81 + channel);
  }
  for (int channel = 0; channel < 9; ++channel) {
    song.Program(0, channel, channel % 4);
  }
  for (int channel = 0; channel < 9; ++channel) {
    song.NoteOn(channel == 0 ? 6 : 0, channel, 45 + 4 * channel);
  }
  return song.Program(12, 11, 2).NoteOn(0, 11, 93).EndOfTrack(36).Bytes();
}

// Notes 5,000 and 9,100 steps apart: several waits of 4,096 steps and
// their rests.
Bytes LongWaitSong() {
  return CmfSongWriter()
      .Instrument(kLead)
      .Instrument(kBass)
      .NoteOn(0, 0, 60)
      .NoteOn(6 * 5000, 1, 62)
      .Program(6 * 9100, 2, 1)
      .NoteOn(0, 2, 64)
      .EndOfTrack(6 * 40)
      .Bytes();
}

// Notes of program 1 only: blocks 0, 2 and 3 hold waits and no voice.
Bytes OneBlockSong() {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kBass);
  song.Program(0, 0, 1).NoteOn(0, 0, 50).NoteOff(24, 0, 50);
  return song.NoteOn(24, 0, 55).EndOfTrack(48).Bytes();
}

// For --fit: programs 10 to 17 on eight channels, the channels playing
// fewer notes the higher their program, so the renumbered voices end on
// programs 0 to 7 (in every block), with a pitch bend passed over.
Bytes FitSong() {
  CmfSongWriter song;
  for (int i = 0; i < 18; ++i) song.Instrument(i % 2 == 0 ? kLead : kBass);
  for (int c = 0; c < 8; ++c) song.Program(0, c, 10 + c);
  for (int c = 0; c < 8; ++c) {
    for (int n = 0; n < 8 - c; ++n) {
      song.NoteOn(6, c, 48 + 3 * c + n).NoteOff(12, c, 48 + 3 * c + n);
    }
  }
  song.Raw({0, 0xE0, 0x00, 0x40});
  return song.NoteOn(6, 0, 60).NoteOn(0, 7, 72).EndOfTrack(48).Bytes();
}

class PlayerRoutineTest : public ::testing::Test {
 protected:
  TemporaryFolder folder_;
};

TEST_F(PlayerRoutineTest, WritesTheReferencePlayersRegistersStepByStep) {
  struct Case {
    const char* what;
    Bytes song;
    bool releases = false;  // made with --releases
    bool fit = false;       // made with --fit
  };
  const Routine routine = AssembleRoutine(folder_);
  for (const Case& c : {
           Case{"the demo", DemoSong()},
           Case{"the demo with its releases", DemoSong(), true},
           Case{"loads and take-overs on all nine voices", NineVoiceSong()},
           Case{"waits over 4,096 steps", LongWaitSong()},
           Case{"an empty score", CmfSongWriter().EndOfTrack(0).Bytes()},
           Case{"blocks without voices", OneBlockSong()},
           Case{"a fitted listing", FitSong(), false, true},
           Case{"a fitted listing with releases", FitSong(), true, true},
       }) {
    SCOPED_TRACE(c.what);
    const ListingStyle style = NasmStyle(c.releases);
    const auto converted =
        ConvertBytes(c.song, "SONG.CMF", style, {.fit = c.fit});
    ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
    const ListingReading reading = ReadListing(converted.listing, style);
    ASSERT_EQ(reading.problems, std::vector<std::string>{});
    const PlayerInput input = PlayerInputOf(reading.listing);

    EmulatedPlayer player(routine, AssembleListing(folder_, converted.listing));
    const std::string log = PlayWhole(player, SongSteps(input) + 10);
    ExpectSameLog(log, PlayToRegisterLog(input));
    ExpectNoFaults(player);
  }
}

// A song made by hand, with what cmf2inc does not write but a player reads.
struct HandMadeSong {
  std::vector<InstrumentRegisters> instruments;
  std::array<Bytes, kBlockCount> blocks;
  std::array<bool, kBlockCount> in_use = {true, true, true, true};

  // Instruments, blocks and the offsets table, from kSongOrigin.
  SongData Data() const {
    SongData data;
    data.instruments = kSongOrigin;
    data.count = static_cast<uint16_t>(instruments.size());
    for (const InstrumentRegisters& record : instruments) {
      data.image.append(record.begin(), record.end());
    }
    std::array<uint16_t, kBlockCount> starts{};
    for (int b = 0; b < kBlockCount; ++b) {
      starts[b] = static_cast<uint16_t>(kSongOrigin + data.image.size());
      data.image.append(blocks[b].begin(), blocks[b].end());
    }
    data.offsets = static_cast<uint16_t>(kSongOrigin + data.image.size());
    for (int b = 0; b < kBlockCount; ++b) {
      const uint16_t use = in_use[b] ? 1 : 0;
      for (uint16_t word : {use, starts[b], starts[b]}) {
        data.image += static_cast<char>(word & 0xFF);
        data.image += static_cast<char>(word >> 8);
      }
    }
    return data;
  }

  // As the reference player takes it: a block not in use is empty.
  PlayerInput Input() const {
    PlayerInput input;
    input.instruments = instruments;
    for (int b = 0; b < kBlockCount; ++b) {
      if (in_use[b]) input.blocks[b] = blocks[b];
    }
    return input;
  }
};

// Ten instruments whose bytes tell where they went; 9 has the key scale
// level bits set above attenuation 5.
std::vector<InstrumentRegisters> TenInstruments() {
  std::vector<InstrumentRegisters> instruments(10);
  for (int i = 0; i < 10; ++i) {
    for (int r = 0; r < 11; ++r) {
      instruments[i][r] = static_cast<uint8_t>(i << 4 | r);
    }
  }
  instruments[9][3] = 0xC5;
  return instruments;
}

TEST_F(PlayerRoutineTest, PlaysEveryCodeAsTheReferencePlayerDoes) {
  HandMadeSong every_code;
  every_code.instruments = TenInstruments();
  every_code.blocks = {
      Bytes{0x00, 0x3C,              // voice 0 keeps its program, note 60
            0x0A, 0xC5, 0x00,        // loads 9, note 69, volume 0: clipped
            0xD0,                    // wait 1
            0x10, 0x80, 0x7F,        // note 0 (block 0, half), volume 7Fh
            0x2F, 0x0B,              // program 14, past the ten: no load
            0x3A, 0xFF, 0xFF,        // loads 9, note 127, volume FFh
            0x4F, 0xEC, 0xFC,        // no load, note 108, volume FCh
            0x5B, 0x72,              // program 10: no load, note 114
            0x61, 0x73,              // loads 0, note 115
            0x72, 0x7E,              // loads 1, note 126
            0x81, 0xEB, 0x40,        // loads 0, note 107, volume 40h
            0x90, 0x91, 0x92, 0x98,  // releases
            0x99, 0x9F, 0xA0, 0xC5, 0xCF,  // nothing
            0xE0, 0x00,                    // wait 1
            0x0A, 0xB0, 0xFE,              // loads 9, note 48, volume FEh
            0xE1, 0x00,                    // wait 257
            0x98, 0x03, 0x12,              // a silent voice's release, note 18
            0xDF,                          // wait 16
            0xF0},                         // the end, as any F code
      Bytes{0x00, 0x3C, 0xFF},             // not in use: never played
      Bytes{0xFF},
      Bytes{0xD3, 0x85, 0xC0, 0x80, 0xEF, 0xFF, 0x88, 0x41, 0xE3, 0xFF, 0x89,
            0xC2, 0x03, 0xFF}};
  every_code.in_use = {true, false, true, true};

  HandMadeSong no_instruments;
  no_instruments.blocks = {Bytes{0x01, 0x3C, 0xD0, 0x11, 0xBE, 0x20, 0xFF},
                           Bytes{0xFF}, Bytes{0xFF}, Bytes{0xFF}};

  HandMadeSong no_block_in_use;
  no_block_in_use.instruments = {kLead, kBass};
  no_block_in_use.blocks = {Bytes{0x00, 0x3C, 0xFF}, Bytes{0xFF}, Bytes{0xFF},
                            Bytes{0xFF}};
  no_block_in_use.in_use = {false, false, false, false};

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
    EmulatedPlayer player(routine, c.song.Data());
    const std::string log = PlayWhole(player, SongSteps(input) + 10);
    ExpectSameLog(log, PlayToRegisterLog(input));
    ExpectNoFaults(player);
  }
}

TEST_F(PlayerRoutineTest, StopSilencesEveryVoiceFromWhereItIs) {
  const auto converted = ConvertBytes(DemoSong(), "SONG.CMF", NasmStyle());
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
  ExpectNoFaults(player);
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

// An instrument that never dies away by itself: sustaining, release rate 0
// and sustain level 0 on both operators. After a key-off alone all nine
// voices would sound on for ever.
TEST_F(PlayerRoutineTest, StopAndTheEndLeaveEveryVoiceSilentWithoutRelease) {
  HandMadeSong song;
  song.instruments = {
      {0x21, 0x21, 0x3F, 0x10, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00}};
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    song.blocks[0].push_back(static_cast<uint8_t>(voice << 4 | 1));
    song.blocks[0].push_back(static_cast<uint8_t>(48 + 5 * voice));
  }
  song.blocks[0].insert(song.blocks[0].end(), {0xE0, 0x1F, 0xFF});  // 32
  song.blocks[1] = song.blocks[2] = song.blocks[3] = Bytes{0xFF};
  const Routine routine = AssembleRoutine(folder_);
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "CMF_PlayStop after 8 steps" : "the song's end");
    EmulatedPlayer player(routine, song.Data());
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
