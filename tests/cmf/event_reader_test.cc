#include "cmf/event_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_at_a_time_source.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ByteAtATimeSource;

// What a reader returns for a stream, event by event, up to the first
// event that ends the stream or that pass 1 stops at.
struct Reading {
  std::vector<CmfEvent> events;
  // The input's, after each event when read one a call; else after all.
  std::vector<int64_t> positions;
  EventReader::PassedOver passed_over;
  bool rhythm_mode = false;
};

Reading Read(InputSource& source, bool pass_over_more, bool one_a_call) {
  auto window =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  InputStream input(source, *window);
  EventReader reader(input, pass_over_more);
  Reading reading;
  for (bool more = true; more;) {
    reader.Read([&](const CmfEvent& event) {
      reading.events.push_back(event);
      more = !event.EndsTheStream();
      return !one_a_call;
    });
    reading.positions.push_back(input.CurrentPosition());
  }
  reading.passed_over = reader.passed_over();
  reading.rhythm_mode = reader.rhythm_mode();
  return reading;
}

Bytes Delta(uint64_t ticks) {
  Bytes bytes;
  CmfSongWriter::AppendVariableLength(bytes, ticks);
  return bytes;
}

Bytes Events(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

std::string Describe(const CmfEvent& e) {
  return "kind " + std::to_string(e.kind) + " offset " +
         std::to_string(e.offset) + " delta " + std::to_string(e.delta) +
         " status " + std::to_string(e.status) + " channel " +
         std::to_string(e.channel()) + " data " + std::to_string(e.number) +
         "," + std::to_string(e.velocity) + " after status " +
         std::to_string(e.after_status);
}

// Events read from a window that holds them whole are the events read from
// a window refilled at every byte: every field, the input's position after
// each, what was passed over.
TEST(EventReaderTest, RefillsInsideEventsReadEveryStreamAlike) {
  const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
  Bytes long_stream;  // crosses the 16 KiB window many times
  for (int i = 0; i < 6000; ++i) {
    const auto note = static_cast<uint8_t>(40 + i % 40);
    long_stream = Events({long_stream,
                          Delta(i % 3 == 0 ? 0 : 200 * i),
                          {0x90, note, 0x40},
                          {0x06, note, 0x00}});
  }
  long_stream = Events({long_stream, end});
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Case cases[] = {
      {"notes, running status, programs", Events({{0x00, 0xC1, 0x05},
                                                  {0x00, 0x91, 60, 100},
                                                  {0x0C, 62, 100},
                                                  {0x81, 0x00, 0x81, 60, 0},
                                                  {0x00, 62, 0},
                                                  end})},
      {"delta times of one to five bytes",
       Events({Delta(0x7F),
               {0x90, 60, 1},
               Delta(0x3FFF),
               {0x90, 61, 1},
               Delta(0x1FFFFF),
               {0x90, 62, 1},
               Delta(0xFFFFFFF),
               {0x90, 63, 1},
               Delta(uint64_t{1} << 34),
               {0x90, 64, 1},
               {0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 65, 0},
               end})},
      {"passed over: controllers (rhythm mode), pressure, meta",
       Events({{0x05, 0xB0, 0x67, 0x01},
               {0x07, 0xD3, 0x10},
               {0x03, 0xFF, 0x01, 0x02, 'h', 'i'},
               {0x02, 0x90, 60, 1},
               {0x00, 0xB0, 0x67, 0x00},
               {0x04, 0x80, 60, 0},
               end})},
      {"key pressure, pitch bend, system exclusive",
       Events({{0x01, 0xA0, 60, 5},
               {0x02, 0xE0, 0x00, 0x40},
               {0x03, 0xF0, 0x02, 0x7E, 0xF7},
               {0x04, 0x90, 60, 1},
               end})},
      {"data before any status", Events({{0x00, 0x3C, 0x40}, end})},
      {"a system status the score has no use for",
       Events({{0x00, 0x90, 60, 1}, {0x00, 0xF8}, end})},
      {"no end of track", Events({{0x00, 0x90, 60, 1}, {0x00, 0x80, 60, 0}})},
      {"cut inside an event", Events({{0x00, 0x90, 60, 1}, {0x00, 0x90, 61}})},
      {"cut inside a delta time", Events({{0x00, 0x90, 60, 1}, {0x81}})},
      {"cut inside an event after a long delta time",
       Events({{0x00, 0x90, 60, 1}, {0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 61}})},
      {"a long stream", long_stream},
      {"a meta event longer than the window", Events({{0x00, 0x90, 60, 1},
                                                      {0x00, 0xFF, 0x01},
                                                      Delta(20000),
                                                      Bytes(20000, 0x90),
                                                      {0x00, 0x80, 60, 0},
                                                      end})},
      {"cut inside a meta event longer than the window",
       Events({{0x00, 0x90, 60, 1},
               {0x00, 0xFF, 0x01},
               Delta(20000),
               Bytes(19000, 0x90)})},
  };
  for (const Case& c : cases) {
    for (bool pass_over_more : {false, true}) {
      SCOPED_TRACE(std::string(c.what) +
                   (pass_over_more ? ", passing over more" : ""));
      MemorySource whole(c.stream);
      ByteAtATimeSource bytewise(c.stream);
      const Reading fast = Read(whole, pass_over_more, /*one_a_call=*/true);
      for (const auto& [source, one_a_call] :
           {std::pair<InputSource*, bool>{&bytewise, true},
            {&whole, false},
            {&bytewise, false}}) {
        const Reading other = Read(*source, pass_over_more, one_a_call);
        ASSERT_EQ(fast.events.size(), other.events.size());
        for (size_t i = 0; i < fast.events.size(); ++i) {
          ASSERT_EQ(Describe(fast.events[i]), Describe(other.events[i]))
              << "event " << i;
        }
        if (one_a_call) {
          EXPECT_EQ(fast.positions, other.positions);
        } else {
          EXPECT_EQ(fast.positions.back(), other.positions.back());
        }
        const auto counts = [](const EventReader::PassedOver& p) {
          return std::vector<int64_t>{p.controllers, p.channel_pressure,
                                      p.meta_events, p.key_pressure,
                                      p.pitch_bends, p.system_exclusive};
        };
        EXPECT_EQ(counts(fast.passed_over), counts(other.passed_over));
        EXPECT_EQ(fast.rhythm_mode, other.rhythm_mode);
      }
    }
  }
}

}  // namespace
}  // namespace cmf2inc
