// The example DOS program, examples/dos/play.asm: it assembles with a
// song's NASM listing without a warning, the build's play.com is it, and
// on an emulated PC (DOS, the BIOS's timer handler, a keyboard) it plays the
// song at the song's tick rate, passes the BIOS handler its 18.2 Hz, and
// leaves the timer and the vector as the BIOS had them and every voice
// silenced.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

constexpr uint16_t kProgramSegment = 0x1000;  // its PSP
constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint16_t kBiosTimer = 0xFEA5;
constexpr uint32_t kNowhere = 0x10FFF0;
constexpr int kPitClock = 1193182;

// The BIOS's INT 08h, as far as the program can tell: it ends the
// interrupt.
const std::string kBiosTimerHandler = {'\x50',          // push ax
                                       '\xB0', '\x20',  // mov al, 20h
                                       '\xE6', '\x20',  // out 20h, al
                                       '\x58',          // pop ax
                                       '\xCF'};         // iret

struct OplWrite {
  int64_t tick;        // the timer ticks taken before it
  bool after_restore;  // INT 08h was the BIOS's again
  int reg;
  int value;
};

// A PC with DOS and a keyboard on which the program runs until it exits.
// The timer ticks whenever the program polls the keyboard (INT 16h, AH =
// 01h) without a key there: that is where it waits. A key is there from
// tick `key_at_tick` on.
class EmulatedDos {
 public:
  EmulatedDos(const std::string& program, int64_t key_at_tick)
      : key_at_tick_(key_at_tick) {
    machine_.Put(Linear(kProgramSegment, 0), "\xCD\x20");  // INT 20h
    machine_.Put(Linear(kProgramSegment, 0x100), program);
    machine_.Put(Linear(kBiosSegment, kBiosTimer), kBiosTimerHandler);
    machine_.PutWord(8 * 4, kBiosTimer);
    machine_.PutWord(8 * 4 + 2, kBiosSegment);
    machine_.on_int = [this](int number) { OnInt(number); };
    machine_.on_in = [this](uint16_t port, int) -> uint16_t {
      if (port != 0x388) Fault("reads port " + std::to_string(port));
      return 0;
    };
    machine_.on_out = [this](uint16_t port, int size, uint16_t value) {
      OnOut(port, size, value);
    };
  }

  void Run(int64_t most_ticks) {
    CpuRegisters start;
    start.cs = start.ds = start.es = start.ss = kProgramSegment;
    start.ip = 0x100;
    start.sp = 0xFFFE;
    start.flags = 0x0002 | testing::kInterruptFlag;
    machine_.PutWord(Linear(kProgramSegment, 0xFFFE), 0);
    machine_.set_registers(start);
    for (;;) {
      machine_.RunUntil(kNowhere, 20'000'000);
      if (exited_ || !machine_.faults().empty()) break;
      if (!tick_wanted_) {
        Fault("stops without exiting or waiting for a key");
        break;
      }
      tick_wanted_ = false;
      if (!(machine_.registers().flags & testing::kInterruptFlag)) {
        Fault("waits with interrupts off");
        break;
      }
      if (eois_ != ticks_) Fault("a tick ends without one end of interrupt");
      if (ticks_ == most_ticks) {
        Fault("still playing after " + std::to_string(most_ticks) + " ticks");
        break;
      }
      ++ticks_;
      machine_.Interrupt(8);
    }
  }

  bool exited() const { return exited_; }
  int exit_status() const { return exit_status_; }
  int64_t ticks() const { return ticks_; }
  int64_t bios_ticks() const { return bios_ticks_; }
  const std::vector<std::pair<int, int>>& timer_writes() const {
    return timer_writes_;
  }
  const std::vector<OplWrite>& opl_writes() const { return opl_writes_; }
  // INT 08h's vector now.
  uint32_t timer_vector() const {
    return uint32_t{machine_.GetWord(8 * 4 + 2)} << 16 |
           machine_.GetWord(8 * 4);
  }
  std::vector<std::string> faults() const {
    std::vector<std::string> all = machine_.faults();
    all.insert(all.end(), faults_.begin(), faults_.end());
    return all;
  }

 private:
  void Fault(const std::string& what) { faults_.push_back(what); }

  void OnInt(int number) {
    CpuRegisters r = machine_.registers();
    const int function = r.ax >> 8;
    const int al = r.ax & 0xFF;
    if (number == 0x21 && function == 0x09) {
      // Prints DS:DX up to '$'.
    } else if (number == 0x21 && function == 0x35) {
      r.bx = machine_.GetWord(al * 4);
      r.es = machine_.GetWord(al * 4 + 2);
    } else if (number == 0x21 && function == 0x25) {
      machine_.PutWord(al * 4, r.dx);
      machine_.PutWord(al * 4 + 2, r.ds);
      restored_ = al == 8 && r.ds == kBiosSegment && r.dx == kBiosTimer;
    } else if (number == 0x21 && function == 0x4C) {
      exited_ = true;
      exit_status_ = al;
      machine_.Stop();
    } else if (number == 0x16 && function == 0x01) {
      if (ticks_ >= key_at_tick_) {
        r.flags &= ~testing::kZeroFlag;
        r.ax = 0x1C0D;
      } else {
        r.flags |= testing::kZeroFlag;
        tick_wanted_ = true;
        machine_.Stop();
      }
    } else if (number == 0x16 && function == 0x00) {
      r.ax = 0x1C0D;
    } else {
      Fault("INT " + std::to_string(number) +
            ", AH = " + std::to_string(function));
      machine_.Stop();
    }
    machine_.set_registers(r);
  }

  void OnOut(uint16_t port, int size, uint16_t value) {
    if (size != 1) Fault("writes a word to port " + std::to_string(port));
    switch (port) {
      case 0x20:
        if (value != 0x20) Fault("writes the PIC another command");
        ++eois_;
        if (machine_.registers().cs == kBiosSegment) ++bios_ticks_;
        break;
      case 0x40:
      case 0x43: timer_writes_.emplace_back(port, value); break;
      case 0x388: index_ = value; break;
      case 0x389:
        opl_writes_.push_back({ticks_, restored_, index_, value});
        break;
      default: Fault("writes port " + std::to_string(port));
    }
  }

  const int64_t key_at_tick_;
  RealModeMachine machine_;
  bool exited_ = false;
  int exit_status_ = -1;
  bool tick_wanted_ = false;
  bool restored_ = false;
  int64_t ticks_ = 0;
  int64_t eois_ = 0;
  int64_t bios_ticks_ = 0;
  int index_ = 0;
  std::vector<std::pair<int, int>> timer_writes_;
  std::vector<OplWrite> opl_writes_;
  std::vector<std::string> faults_;
};

ListingStyle NasmStyle() {
  ListingStyle style;
  style.syntax = &kNasmSyntax;
  style.clock_symbol = true;
  return style;
}

Bytes DemoSong() {
  const std::string text =
      ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
  return Bytes(text.begin(), text.end());
}

// Ten ticks a second: the timer runs at twice that, a step every 12 ticks.
Bytes SlowSong() {
  return CmfSongWriter()
      .TicksPerSecond(10)
      .Instrument(
          {0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4, 0x56, 0x45, 0x00, 0x00, 0x0A})
      .NoteOn(0, 0, 60)
      .NoteOn(12, 0, 64)
      .NoteOn(6, 1, 67)
      .EndOfTrack(18)
      .Bytes();
}

// play.com of the song's listing, assembled as the build assembles it.
NasmRun AssemblePlay(const TemporaryFolder& folder, const Bytes& song) {
  const auto converted = ConvertBytes(song, "examples/demo.cmf", NasmStyle());
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("demo.inc"), converted.listing));
  return RunNasm(folder,
                 std::string(CMF2INC_SOURCE_DIR) + "/examples/dos/play.asm");
}

TEST(DosPlayTest, AssemblesWithoutWarningsAndIsTheBuildsPlayCom) {
  TemporaryFolder folder;
  const NasmRun nasm = AssemblePlay(folder, DemoSong());
  EXPECT_TRUE(nasm.ran);
  EXPECT_EQ(nasm.messages, "");
  EXPECT_FALSE(nasm.output.empty());
#ifdef CMF2INC_PLAY_COM
  EXPECT_TRUE(ReadWholeFile(CMF2INC_PLAY_COM) == nasm.output)
      << CMF2INC_PLAY_COM << " is not play.asm with the demo's listing";
#endif
}

TEST(DosPlayTest, TakesAnyListingAndPrefixAndSaysWhatAListingLacks) {
  TemporaryFolder folder;
  const NasmRun demo = AssemblePlay(folder, DemoSong());
  ASSERT_TRUE(demo.ran) << demo.messages;
  const auto listing = [&](const std::string& name, ListingStyle style,
                           std::string_view prefix, int clock) {
    style.symbols = SymbolNames(prefix);
    Bytes song = DemoSong();
    song[12] = static_cast<uint8_t>(clock);  // the header's clock
    song[13] = 0;
    const auto converted = ConvertBytes(song, "examples/demo.cmf", style);
    EXPECT_TRUE(WriteWholeFile(folder.PathOf(name), converted.listing));
  };
  const std::string play =
      std::string(CMF2INC_SOURCE_DIR) + "/examples/dos/play.asm";
  struct Case {
    std::string file;
    ListingStyle style;
    std::string prefix;
    int clock;
    std::string told;            // empty: the same play.com as the demo's
    int lines;                   // of NASM's messages: each error says why
    std::string extension = "";  // -DRHYTHM, -DLOOP or -DVOICES
  };
  ListingStyle no_clock = NasmStyle();
  no_clock.clock_symbol = false;
  for (const Case& c : {
           Case{"song.inc", NasmStyle(), "Song_", 96, "", 0},
           Case{"slow.inc", no_clock, "CMF_", 96,
                "symbol `CMF_TicksPerSecond' not defined", 1},
           // The second line: the clock, which the listing lacks too.
           Case{"masm.inc", ListingStyle(), "CMF_", 96,
                "masm.inc:7: error: parser: instruction expected", 2},
           Case{"still.inc", NasmStyle(), "CMF_", 0,
                "fatal: the song's clock is 0 ticks a second", 1},
           // An extension asked for that the listing does not have.
           Case{"song.inc", NasmStyle(), "Song_", 96,
                "symbol `Song_Rhythm' not defined", 1, "-DRHYTHM"},
           Case{"song.inc", NasmStyle(), "Song_", 96,
                "symbol `Song_LoopStep' not defined", 1, "-DLOOP"},
           Case{"song.inc", NasmStyle(), "Song_", 96,
                "symbol `Song_Voices' not defined", 1, "-DVOICES"},
       }) {
    SCOPED_TRACE(c.file + " " + c.extension);
    listing(c.file, c.style, c.prefix, c.clock);
    std::vector<std::string> defines = {"-DSONG=\"" + c.file + "\"",
                                        "-DPREFIX=" + c.prefix};
    if (!c.extension.empty()) defines.push_back(c.extension);
    const NasmRun run = RunNasm(folder, play, "bin", defines);
    if (c.told.empty()) {
      EXPECT_EQ(run.messages, "");
      EXPECT_TRUE(run.output == demo.output);
    } else {
      EXPECT_FALSE(run.ran);
      EXPECT_NE(run.messages.find(c.told), std::string::npos) << run.messages;
      EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(), '\n'),
                c.lines)
          << run.messages;
    }
  }
}

// A NASM listing of a hand-made song, in the listing's form: its
// constants, instruments, drums' table, blocks (each with its loop label
// at its restart) and offsets table.
std::string NasmListingOf(const testing::HandMadeSong& song, int clock) {
  std::string text;
  const auto line = [&text](const std::string& part) { text += part + "\n"; };
  const auto bytes = [&line](const std::string& label, const Bytes& values,
                             size_t from, size_t to) {
    if (!label.empty()) line(label + ":");
    for (size_t i = from; i < to; ++i) {
      line("    DB " + std::to_string(values[i]));
    }
  };
  line("CMF_NInstruments equ " + std::to_string(song.instruments.size()));
  line("CMF_TicksPerSecond equ " + std::to_string(clock));
  if (song.loop_step) {
    line("CMF_LoopStep equ " + std::to_string(*song.loop_step));
  }
  if (song.voices != kAllVoicesMask) {
    line("CMF_Voices equ " + std::to_string(song.voices));
  }
  line("CMF_Instruments:");
  for (const InstrumentRegisters& record : song.instruments) {
    bytes("", Bytes(record.begin(), record.end()), 0, record.size());
  }
  if (song.rhythm) {
    const Bytes rhythm = song.RhythmBytes();
    bytes("CMF_Rhythm", rhythm, 0, rhythm.size());
  }
  for (int b = 0; b < kBlockCount; ++b) {
    const std::string n = std::to_string(b);
    const Bytes& block = song.blocks[b];
    bytes("CMF_Data" + n, block, 0, song.restart[b]);
    bytes("CMF_Loop" + n, block, song.restart[b], block.size());
  }
  line("CMF_Offsets:");
  for (int b = 0; b < kBlockCount; ++b) {
    const std::string n = std::to_string(b);
    line("    DW " + std::string(song.in_use[b] ? "1" : "0") + ", CMF_Data" +
         n + ", CMF_Loop" + n);
  }
  return text;
}

TEST(DosPlayTest, PlaysOnTheTimerUntilTheEndOrAKeyAndRestoresIt) {
  struct Case {
    const char* what;
    std::string listing;  // NASM, with --clock
    PlayerInput input;    // as the reference player plays it
    std::vector<std::string> defines;
    int clock;           // the song's ticks a second
    int ticks_per_step;  // the timer's
    int64_t key_at_tick;
    int64_t loops = 0;  // the repeats before the key
  };
  constexpr int64_t kNever = INT64_MAX;
  const auto converted = [](const Bytes& song) {
    return ConvertBytes(song, "SONG.CMF", NasmStyle()).listing;
  };
  const std::string demo = converted(DemoSong());
  const std::string slow = converted(SlowSong());
  const ListingReading demo_reading = ReadListing(demo, NasmStyle());
  const ListingReading slow_reading = ReadListing(slow, NasmStyle());
  const testing::HandMadeSong drums = testing::RhythmLoopSong();
  const testing::HandMadeSong loop = testing::LoopSong();
  testing::ConvertedCase real{"", testing::RhythmModeSong()};
  real.rhythm = true;
  real.loop_step = 12;
  real.voices = 0x03E;
  const std::string real_listing =
      ConvertBytes(real.song, "SONG.CMF", NasmStyle(), real.options()).listing;
  const ListingReading real_reading = ReadListing(real_listing, NasmStyle());
  ASSERT_TRUE(real_reading.listing.rhythm && real_reading.listing.loop_step);
  for (const Case& c : {
           Case{"the demo to its end",
                demo,
                PlayerInputOf(demo_reading.listing),
                {},
                96,
                6,
                kNever},
           Case{"the demo until a key",
                demo,
                PlayerInputOf(demo_reading.listing),
                {},
                96,
                6,
                100},
           Case{"a clock below 19 Hz",
                slow,
                PlayerInputOf(slow_reading.listing),
                {},
                10,
                12,
                kNever},
           // Five steps, then three from step 2: the key in the fourth pass.
           Case{"drums, a loop and voices until a key",
                NasmListingOf(drums, 96),
                drums.Input(),
                {"-DRHYTHM", "-DLOOP", "-DVOICES"},
                96,
                6,
                6 * 13 + 3,
                3},
           Case{"a loop at 10 ticks a second until a key",
                NasmListingOf(loop, 10),
                loop.Input(),
                {"-DLOOP"},
                10,
                12,
                12 * 9 + 5,
                2},
           // cmf2inc --rhythm --loop=step:12 --voices=1-5: 34 steps, then
           // 22 from step 12, the key in the third pass.
           Case{"the converter's drums, loop and voices until a key",
                real_listing,
                PlayerInputOf(real_reading.listing),
                {"-DRHYTHM", "-DLOOP", "-DVOICES"},
                96,
                6,
                6 * 60 + 3,
                2},
       }) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.PathOf("demo.inc"), c.listing));
    const NasmRun nasm = RunNasm(
        folder, std::string(CMF2INC_SOURCE_DIR) + "/examples/dos/play.asm",
        "bin", c.defines);
    ASSERT_TRUE(nasm.ran) << nasm.messages;
    EXPECT_EQ(nasm.messages, "");
    EmulatedDos dos(nasm.output, c.key_at_tick);
    dos.Run(10'000);
    for (const std::string& fault : dos.faults()) ADD_FAILURE() << fault;
    ASSERT_TRUE(dos.exited());
    EXPECT_EQ(dos.exit_status(), 0);

    // The timer at the step rate while it plays, then the BIOS's again.
    const int rate = c.clock * (c.ticks_per_step / 6);
    const int divisor = (kPitClock + rate / 2) / rate;
    EXPECT_EQ(dos.timer_writes(),
              (std::vector<std::pair<int, int>>{{0x43, 0x36},
                                                {0x40, divisor & 0xFF},
                                                {0x40, divisor >> 8},
                                                {0x43, 0x36},
                                                {0x40, 0},
                                                {0x40, 0}}));
    EXPECT_EQ(dos.timer_vector(), uint32_t{kBiosSegment} << 16 | kBiosTimer);
    EXPECT_EQ(dos.bios_ticks(), dos.ticks() * divisor / 65536);

    // Start-up before the first tick, step s on tick 1 + (s - 1) * the
    // ticks of a step, then every voice silenced from where it is.
    RegisterLog log;
    std::vector<std::pair<int, int>> stop;
    for (const OplWrite& write : dos.opl_writes()) {
      if (write.after_restore) {
        stop.emplace_back(write.reg, write.value);
        continue;
      }
      if (write.tick > 0 && (write.tick - 1) % c.ticks_per_step != 0) {
        ADD_FAILURE() << "writes on tick " << write.tick << ", within a step";
        break;
      }
      log.BeginStep(write.tick == 0 ? 0
                                    : (write.tick - 1) / c.ticks_per_step + 1);
      log.Write(write.reg, static_cast<uint8_t>(write.value));
    }
    const int64_t steps_played =
        (dos.ticks() + c.ticks_per_step - 1) / c.ticks_per_step;
    // A song that loops plays on past its loops until the key: the
    // reference player with one loop more has the same steps up to there.
    const int64_t loops = c.loops > 0 ? c.loops + 1 : 0;
    const std::string whole = PlayToRegisterLog(c.input, loops);
    std::string expected;  // the steps played
    for (size_t at = 0; at < whole.size();) {
      const size_t end = whole.find('\n', at) + 1;
      const std::string line = whole.substr(at, end - at);
      if (std::stoll(line, nullptr, 16) <= steps_played) expected += line;
      at = end;
    }
    EXPECT_EQ(log.text(), expected);
    if (c.key_at_tick == kNever) {
      EXPECT_EQ(steps_played, SongSteps(c.input) + 1);
    } else {
      EXPECT_EQ(dos.ticks(), c.key_at_tick);
    }
    if (c.loops > 0) {
      EXPECT_GE(steps_played, testing::LastRestartCall(c.input, c.loops))
          << "the loops";
    }
    EXPECT_EQ(stop, testing::ReferenceStopWrites(c.input, steps_played, loops));
  }
}

}  // namespace
}  // namespace cmf2inc
