#include "cmf/event_translator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/byte_at_a_time_source.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

// Pass 1 over an event stream that starts at file offset 0.
struct Translated {
  ConversionResult result;
  Bytes score;
  std::array<uint8_t, kVoiceCount> voice_program;
  std::array<NotesByFate, kChannelCount> left_out;
};

Translated Translate(InputSource& source, SongNoteLog* log = nullptr) {
  auto window =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  InputStream input(source, *window);
  auto score = std::make_unique<ScoreBuffer>();
  VoiceAllocator voices(*score);
  Translated translated;
  TranslateEvents(input, voices, *score, translated.result, log);
  translated.score.assign(score->bytes.begin(),
                          score->bytes.begin() + score->length);
  translated.voice_program = voices.voice_program();
  translated.left_out = voices.left_out();
  return translated;
}

Translated Translate(const Bytes& events) {
  MemorySource source(events);
  return Translate(source);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Delta(uint64_t ticks) {
  Bytes bytes;
  CmfSongWriter::AppendVariableLength(bytes, ticks);
  return bytes;
}

Bytes EndAt(uint64_t delta) {
  return Concat({Delta(delta), {0xFF, 0x2F, 0x00}});
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TEST(EventTranslatorTest, ExampleStreamGivesItsScore) {
  const Translated t = Translate({0x00, 0xC0, 0x02,        //
                                  0x00, 0x90, 0x3C, 0x64,  //
                                  0x00, 0xB0, 0x67, 0x00,  //
                                  0x0A, 0x90, 0x40, 0x64,  //
                                  0x08, 0x80, 0x3C, 0x00,  //
                                  0x06, 0x40, 0x00,        //
                                  0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(t.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(Hex(t.score), "20 BC FE D1 03 C0 FE D0 92 D0 90 FF");
  EXPECT_EQ(t.voice_program,
            (std::array<uint8_t, kVoiceCount>{2, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(t.result.ended_inside_event);
}

TEST(EventTranslatorTest, WaitsAreCodedInStepsOfSixTicks) {
  struct Case {
    uint64_t end_tick;
    const char* score;
  };
  for (const Case& c : {
           Case{0, "FF"},
           Case{2, "FF"},     // rounds down
           Case{3, "D0 FF"},  // a remainder of 3 goes up
           Case{8, "D0 FF"},
           Case{9, "D1 FF"},
           Case{90, "DE FF"},                   // 15 steps
           Case{96, "E0 0F FF"},                // 16 steps: never DF
           Case{100, "E0 10 FF"},               // tick 102, 17 steps
           Case{1536, "E0 FF FF"},              // 256 steps
           Case{1542, "E1 00 FF"},              // 257 steps
           Case{16384, "EA AA FF"},             // 2731 steps
           Case{24576, "EF FF FF"},             // 4096 steps
           Case{24582, "EF FF D0 FF"},          // 4097 steps
           Case{24576 + 90, "EF FF DE FF"},     // 4096 + 15
           Case{24576 + 96, "EF FF E0 0F FF"},  // 4096 + 16
           Case{49152, "EF FF EF FF FF"},       // 8192 steps
           Case{49152 + 1536, "EF FF EF FF E0 FF FF"},
       }) {
    const Translated t = Translate(EndAt(c.end_tick));
    EXPECT_EQ(t.result.outcome, ConversionResult::kCompleted);
    EXPECT_EQ(Hex(t.score), c.score) << "end at tick " << c.end_tick;
  }
  // The delta time 81 80 00 as it stands in a file.
  EXPECT_EQ(Hex(Translate({0x81, 0x80, 0x00, 0xFF, 0x2F, 0x00}).score),
            "EA AA FF");
}

TEST(EventTranslatorTest, EachEventRoundsItsAbsoluteTime) {
  // Notes at ticks 4, 8 and 12 stand at steps 1, 1 and 2.
  const Translated t = Translate({0x04, 0x90, 0x3C, 0x64,  //
                                  0x04, 0x90, 0x3D, 0x64,  //
                                  0x04, 0x90, 0x3E, 0x64,  //
                                  0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(Hex(t.score), "D0 00 BC FE 11 BD FE D0 21 BE FE FF");

  // Thirty events 5 ticks apart drift no more than 3 ticks: 150 ticks are
  // 25 steps in all.
  Bytes drifting;
  for (int i = 0; i < 30; ++i) {
    drifting.insert(drifting.end(), {0x05, 0xC0, 0x00});
  }
  drifting = Concat({drifting, EndAt(0)});
  int steps = 0;
  for (uint8_t code : Translate(drifting).score) {
    if ((code >> 4) == 0xD) steps += (code & 15) + 1;
  }
  EXPECT_EQ(steps, 25);
}

TEST(EventTranslatorTest, PassedOverEventsGiveTheirTimeToTheNextEvent) {
  struct Case {
    Bytes before_note;
    const char* score;
  };
  for (const Case& c : {
           Case{{0x05, 0xB0, 0x07, 0x64}, "D0 00 BC FE FF"},  // tick 8
           Case{{0x05, 0xD0, 0x40}, "D0 00 BC FE FF"},
           Case{{0x05, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, "D0 00 BC FE FF"},
           Case{{0x02, 0xB0, 0x07, 0x64, 0x02, 0xD0, 0x40, 0x02, 0xFF, 0x01,
                 0x00},
                "D1 00 BC FE FF"},  // tick 9
       }) {
    const Translated t =
        Translate(Concat({c.before_note, {0x03, 0x90, 0x3C, 0x64}, EndAt(0)}));
    EXPECT_EQ(Hex(t.score), c.score) << Hex(c.before_note);
  }
}

TEST(EventTranslatorTest, RunningStatusIsTheLastChannelEventsStatus) {
  struct Case {
    const char* what;
    Bytes events;
    const char* score;
  };
  for (const Case& c : {
           Case{"note ons and a note on of velocity 0",
                {0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64, 0x06, 0x3C, 0x00,
                 0x00, 0x80, 0x3E, 0x00},
                "00 BC FE 11 BE FE D0 90 91"},
           Case{"controllers",
                {0x00, 0x90, 0x3C, 0x64, 0x00, 0xB0, 0x07, 0x64, 0x00, 0x0A,
                 0x40, 0x00, 0x5B, 0x20, 0x06, 0x80, 0x3C, 0x00},
                "00 BC FE D0 90"},
           Case{"channel pressure",
                {0x00, 0x90, 0x3C, 0x64, 0x00, 0xD0, 0x40, 0x00, 0x41, 0x06,
                 0x80, 0x3C, 0x00},
                "00 BC FE D0 90"},
           Case{"program changes",
                {0x00, 0xC0, 0x05, 0x00, 0x07, 0x00, 0x90, 0x3C, 0x64},
                "70 BC FE"},
           Case{"not meta events",
                {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                 0x20, 0x06, 0x3E, 0x64},
                "00 BC FE D0 11 BE FE"},
       }) {
    const Translated t = Translate(Concat({c.events, EndAt(0)}));
    EXPECT_EQ(t.result.outcome, ConversionResult::kCompleted) << c.what;
    EXPECT_EQ(Hex(t.score), std::string(c.score) + " FF") << c.what;
  }
}

TEST(EventTranslatorTest, NoteOnOfVelocityZeroIsANoteOff) {
  // The release frees voice 0 at tick 12 for the note that follows.
  const Translated t = Translate(Concat(
      {{0x00, 0x90, 0x3C, 0x64, 0x0C, 0x90, 0x3C, 0x00, 0x00, 0x3E, 0x64},
       EndAt(0)}));
  EXPECT_EQ(Hex(t.score), "00 BC FE D1 90 00 3E FF");

  // Never left out, even where a note on would be: nothing is counted.
  const Translated unloadable =
      Translate(Concat({{0x00, 0x9F, 0x3C, 0x00}, EndAt(0)}));
  EXPECT_EQ(Hex(unloadable.score), "FF");
  EXPECT_EQ(unloadable.left_out[15][NoteFate::kLeftOutProgram], 0);
}

TEST(EventTranslatorTest, NotesTheScoreCannotCarryKeepOnlyTheirWait) {
  const Translated t = Translate(Concat({{0x06, 0x9F, 0x3C, 0x64,  // program 15
                                          0x00, 0xC1, 0x20,        // program 32
                                          0x06, 0x91, 0x3C, 0x64,  //
                                          0x06, 0x92, 0xC0, 0x64,  // note 192
                                          0x06, 0x82, 0xC0, 0x00},  //
                                         EndAt(0)}));
  EXPECT_EQ(Hex(t.score), "D0 D0 D0 D0 FF");
  EXPECT_EQ(t.left_out[15][NoteFate::kLeftOutProgram], 1);
  EXPECT_EQ(t.left_out[1][NoteFate::kLeftOutProgram], 1);
  EXPECT_EQ(t.left_out[2][NoteFate::kLeftOutNote], 1);
  EXPECT_EQ(t.voice_program,
            (std::array<uint8_t, kVoiceCount>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(EventTranslatorTest, OnlyTheEndOfTrackEndsTheScore) {
  // A tempo change and a text event are passed over; what follows is read.
  const Translated t = Translate(
      Concat({{0x00, 0x90, 0x3C, 0x64,  //
               0x06, 0xFF, 0x51, 0x03, 0x07, 0xA1,
               0x20,                                                        //
               0x06, 0xFF, 0x01, 0x02, 0x68, 0x69, 0x06, 0xFF, 0x06, 0x00,  //
               0x00, 0x80, 0x3C, 0x00},
              EndAt(0)}));
  EXPECT_EQ(Hex(t.score), "00 BC FE D2 90 FF");

  // A meta event's size is a variable-length number; its bytes are never
  // taken as events, whatever they hold.
  Bytes long_text = {0x00, 0xFF, 0x01, 0x81, 0x00};
  long_text.insert(long_text.end(), 128, 0x90);
  EXPECT_EQ(
      Hex(Translate(Concat({long_text, {0x0C, 0x90, 0x3C, 0x64}, EndAt(0)}))
              .score),
      "D1 00 BC FE FF");

  // Nothing after the end of the track is read.
  EXPECT_EQ(Hex(Translate(Concat({EndAt(0), {0x00, 0x90, 0x3C, 0x64}})).score),
            "FF");
}

TEST(EventTranslatorTest, UnhandledStatusStopsWithWhereAndWhen) {
  for (uint8_t status : {0xA0, 0xAF, 0xE0, 0xEF, 0xF0, 0xF7, 0xFE}) {
    const Translated t = Translate({0x00, status, 0x40, 0x40});
    EXPECT_EQ(t.result.outcome, ConversionResult::kUnhandledEvent);
    EXPECT_EQ(t.result.status, status);
    EXPECT_EQ(t.result.offset, 2);  // just after the status byte
    EXPECT_EQ(t.result.tick, 0);
    EXPECT_EQ(t.result.step_count, 0);
  }

  // The event's wait is already in the score; its time is not rounded.
  const Translated late =
      Translate({0x00, 0x90, 0x3C, 0x64, 0x0D, 0xE3, 0x00, 0x40});
  EXPECT_EQ(late.result.outcome, ConversionResult::kUnhandledEvent);
  EXPECT_EQ(late.result.status, 0xE3);
  EXPECT_EQ(late.result.offset, 6);
  EXPECT_EQ(late.result.tick, 13);
  EXPECT_EQ(late.result.step_count, 2);
  EXPECT_EQ(Hex(late.score), "00 BC FE D1");
}

TEST(EventTranslatorTest, DataBeforeAnyStatusIsStatusZero) {
  struct Case {
    Bytes events;
    int64_t position;  // the data byte's own offset
    int32_t time;
    int32_t steps;
    const char* score;
  };
  for (const Case& c : {
           Case{{0x00, 0x3C, 0x64}, 1, 0, 0, ""},
           Case{{0x0C, 0x3C, 0x64}, 1, 12, 2, "D1"},
           // A meta event sets no running status.
           Case{{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x3C, 0x64},
                8,
                0,
                0,
                ""},
       }) {
    const Translated t = Translate(c.events);
    EXPECT_EQ(t.result.outcome, ConversionResult::kUnhandledEvent)
        << Hex(c.events);
    EXPECT_EQ(t.result.status, 0);
    EXPECT_EQ(t.result.offset, c.position) << Hex(c.events);
    EXPECT_EQ(t.result.tick, c.time);
    EXPECT_EQ(t.result.step_count, c.steps);
    EXPECT_EQ(Hex(t.score), c.score);
  }
}

TEST(EventTranslatorTest, StreamCutInsideAnEventIsTold) {
  struct Case {
    Bytes events;
    const char* score;
    bool inside_event;
  };
  for (const Case& c : {
           // The ordinary ends: where a delta time would begin.
           Case{{}, "FF", false},
           Case{{0x00, 0xC0, 0x01}, "FF", false},
           Case{{0x00, 0x90, 0x3C, 0x64}, "00 BC FE FF", false},
           Case{{0x00, 0xFF, 0x2F}, "FF", false},  // its size is never read
           // Cut inside an event: the missing bytes are zeros.
           Case{{0x81}, "FF", true},
           Case{{0x00, 0x90, 0x3C, 0x64, 0x00}, "00 BC FE FF", true},
           Case{{0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3C},
                "00 BC FE 90 FF",
                true},
           Case{{0x00, 0xB0, 0x07}, "FF", true},
           Case{{0x00, 0xD0}, "FF", true},
           Case{{0x00, 0xC0}, "FF", true},
           Case{{0x00, 0xFF}, "FF", true},
           Case{{0x00, 0xFF, 0x51}, "FF", true},
           Case{{0x00, 0xFF, 0x51, 0x83}, "FF", true},
           Case{{0x00, 0xFF, 0x51, 0x03, 0x07}, "FF", true},
       }) {
    const Translated t = Translate(c.events);
    EXPECT_EQ(t.result.outcome, ConversionResult::kCompleted) << Hex(c.events);
    EXPECT_EQ(Hex(t.score), c.score) << Hex(c.events);
    EXPECT_EQ(t.result.ended_inside_event, c.inside_event) << Hex(c.events);
  }
}

// `count` program changes one step apart: one ShortWait each.
Bytes OneStepWaits(size_t count) {
  Bytes events;
  events.reserve(count * 3 + 4);
  for (size_t i = 0; i < count; ++i) {
    events.insert(events.end(), {0x06, 0xC0, 0x00});
  }
  return events;
}

TEST(EventTranslatorTest, ScoreMayFillTheBufferToTheLastByte) {
  const Translated full = Translate(Concat({OneStepWaits(65520), EndAt(0)}));
  EXPECT_EQ(full.result.outcome, ConversionResult::kCompleted);
  ASSERT_EQ(full.score.size(), ScoreBuffer::kCapacity);
  EXPECT_EQ(full.score.back(), 0xFF);

  // No room left for the end of the score.
  const Translated over = Translate(Concat({OneStepWaits(65521), EndAt(0)}));
  EXPECT_EQ(over.result.outcome, ConversionResult::kScoreFull);
  EXPECT_EQ(over.result.offset, 65521 * 3);
  EXPECT_EQ(over.result.tick, 65521 * 6);

  // A note whose three bytes do not fit.
  const Translated note = Translate(
      Concat({OneStepWaits(65519), {0x00, 0x90, 0x3C, 0x64}, EndAt(0)}));
  EXPECT_EQ(note.result.outcome, ConversionResult::kScoreFull);
  EXPECT_EQ(note.result.offset, 65519 * 3);
}

TEST(EventTranslatorTest, SongsReachingTheBusyTimeAreTooLong) {
  constexpr uint64_t kLimit = kLastScoreTick + 1;  // 134,217,727
  const Translated last_tick = Translate(EndAt(kLimit - 1));
  EXPECT_EQ(last_tick.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(last_tick.score.back(), 0xFF);

  struct Case {
    const char* what;
    Bytes events;
    int64_t event_offset;
    int64_t tick;
  };
  for (const Case& c : {
           Case{"the end at the limit", EndAt(kLimit), 0, int64_t{kLimit}},
           Case{"a controller's time carried over",
                Concat({Delta(kLimit - 727), {0xB0, 0x07, 0x64}, EndAt(727)}),
                7, int64_t{kLimit}},
           Case{"two notes",
                Concat({Delta(100000000),
                        {0x90, 0x3C, 0x64},
                        Delta(kLimit - 100000000 + 5),
                        {0x80, 0x3C, 0x00}}),
                7, int64_t{kLimit} + 5},
           Case{"a delta of 2^32, 0 in 32 bits",
                {0x90, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00},
                0,
                int64_t{1} << 32},
           Case{"a delta of 2^32 - 1, -1 in 32 bits",
                {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64},
                0,
                (int64_t{1} << 32) - 1},
       }) {
    const Translated t = Translate(c.events);
    EXPECT_EQ(t.result.outcome, ConversionResult::kTimeLimit) << c.what;
    EXPECT_EQ(t.result.offset, c.event_offset) << c.what;
    EXPECT_EQ(t.result.tick, c.tick) << c.what;
  }

  // Ten bytes of delta time, far past any 64-bit wrap, stay too long.
  Bytes huge(9, 0xFF);
  huge.insert(huge.end(), {0x7F, 0x90, 0x3C, 0x64});
  huge = Concat({huge, Delta(1), {0x3C, 0x00}});
  const Translated t = Translate(huge);
  EXPECT_EQ(t.result.outcome, ConversionResult::kTimeLimit);
  EXPECT_GE(t.result.tick, int64_t{kLimit});
}

// The reader refills its window wherever it ends, inside an event too; a
// run with a log takes the same events. Over streams whose events of every
// kind and length fall at every place of the window's end, and that end or
// are cut anywhere, a window refilled at every byte and a run with a log
// make the same score and stop the same way as a plain run.
TEST(EventTranslatorTest, WhereTheWindowEndsChangesNothing) {
  uint32_t random = 12345;
  const auto next = [&random](uint32_t range) {
    random = random * 1664525u + 1013904223u;
    return (random >> 8) % range;
  };
  Bytes events = {0x00, 0x90, 0x3C, 0x64};
  uint8_t status = 0x90;  // the running status
  while (events.size() < 3 * InputStream::kWindowSize) {
    uint32_t shape = next(10);
    if (shape == 3 && (status >> 4) != 0x8 && (status >> 4) != 0x9) shape = 0;
    // Mostly short times, now and then one of two bytes, seldom of four.
    const uint64_t ticks = next(400) == 0 ? next(1u << 22)
                           : next(8) == 0 ? next(1u << 14)
                                          : next(12);
    events = Concat({events, Delta(ticks)});
    const uint8_t channel = static_cast<uint8_t>(next(16));
    const uint8_t note = static_cast<uint8_t>(next(128));
    switch (shape) {
      case 0:
      case 1:
      case 2:
        status = static_cast<uint8_t>(0x90 | channel);
        events.insert(events.end(), {status, note, 0x64});
        break;
      case 3:  // running status, often a note off by velocity 0
        events.insert(events.end(), {note, static_cast<uint8_t>(next(2))});
        break;
      case 4:
      case 5:
        status = static_cast<uint8_t>(0x80 | channel);
        events.insert(events.end(), {status, note, 0x00});
        break;
      case 6:
        status = static_cast<uint8_t>(0xC0 | channel);
        events.insert(events.end(), {status, static_cast<uint8_t>(next(20))});
        break;
      case 7:  // passed over, its time carried to the next event
        status = static_cast<uint8_t>(0xB0 | channel);
        events.insert(events.end(),
                      {status, 0x67, static_cast<uint8_t>(next(2))});
        break;
      case 8:
        status = static_cast<uint8_t>(0xD0 | channel);
        events.insert(events.end(), {status, 0x40});
        break;
      default:  // a meta event other than the end, read byte by byte
        events.insert(events.end(), {0xFF, 0x01, 0x02, 0x41, 0x42});
        break;
    }
  }
  const Bytes ended = Concat({events, EndAt(0)});
  for (size_t length = ended.size(); length > 0;
       length = length > 997 ? length - 997 : 0) {
    SCOPED_TRACE("the first " + std::to_string(length) + " bytes");
    const Bytes stream(ended.begin(), ended.begin() + length);
    const Translated plain = Translate(stream);
    MemorySource whole(stream);
    SongNoteLog log;
    testing::ByteAtATimeSource bytewise(stream);
    for (const Translated& other :
         {Translate(whole, &log), Translate(bytewise)}) {
      EXPECT_EQ(plain.result.outcome, other.result.outcome);
      EXPECT_EQ(plain.result.offset, other.result.offset);
      EXPECT_EQ(plain.result.tick, other.result.tick);
      EXPECT_EQ(plain.result.status, other.result.status);
      EXPECT_EQ(plain.result.ended_inside_event,
                other.result.ended_inside_event);
      EXPECT_EQ(plain.score, other.score);
      EXPECT_EQ(plain.voice_program, other.voice_program);
    }
    if (length == ended.size()) {
      EXPECT_EQ(plain.result.outcome, ConversionResult::kCompleted);
    }
  }
}

}  // namespace
}  // namespace cmf2inc
