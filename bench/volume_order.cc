// cmf2inc_volume_order: whether a fitted listing's volumes keep the order of
// the song's velocities.
//
//   cmf2inc_volume_order SONG.CMF...
//
// Converts each CMF song with --fit (its volumes on the driver's curve),
// reads the listing back as a player reads it, and gives every played note
// of the song the volume byte its voice plays it at. Within each channel
// and program, a louder note must never get a smaller volume byte than a
// softer one. Prints one line a song (its notes, the velocities it has, the
// pairs out of order) and the total; exits 1 when any pair is.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "cmf/song_notes.h"
#include "common/byte_sink.h"
#include "common/input_source.h"
#include "conversion/conversion.h"
#include "listing/listing_reader.h"
#include "report/played_notes.h"

namespace {

using namespace cmf2inc;

struct Order {
  int64_t notes = 0;
  size_t velocities = 0;
  int64_t out_of_order = 0;  // (channel, program) groups with a pair
};

Order CheckSong(Conversion& conversion, const std::vector<uint8_t>& song) {
  MemorySource source(song);
  ListingStyle style;
  style.releases = true;
  StringSink listing;
  Order order;
  const ConversionResult result =
      conversion.Run(source, "SONG.CMF", style, listing,
                     {.fit = true, .dynamics = VelocityCurve::kCmfDriver});
  if (result.outcome != ConversionResult::kCompleted) return order;
  const std::vector<PlayedNote> played =
      PlayedNotesOf(ReadListing(listing.text, style).listing, 96);
  std::map<std::pair<int, int64_t>, uint8_t> volume_at;  // voice, step
  for (const PlayedNote& note : played) {
    volume_at[{note.voice, note.start_step}] = note.volume;
  }
  // By channel and program: each velocity's lowest and highest volume.
  std::map<std::pair<int, int>, std::map<int, std::pair<int, int>>> groups;
  std::set<int> velocities;
  for (const SongNote& note : conversion.song_notes().notes()) {
    if (!IsPlayed(note.fate)) continue;
    const auto found = volume_at.find({note.voice, note.start_step});
    if (found == volume_at.end()) continue;
    ++order.notes;
    velocities.insert(note.velocity);
    auto [range, added] = groups[{note.channel, note.program}].try_emplace(
        note.velocity, found->second, found->second);
    if (!added) {
      range->second.first = std::min<int>(range->second.first, found->second);
      range->second.second = std::max<int>(range->second.second, found->second);
    }
  }
  order.velocities = velocities.size();
  for (const auto& [key, by_velocity] : groups) {
    int highest_below = -1;
    for (const auto& [velocity, range] : by_velocity) {
      if (range.first < highest_below) ++order.out_of_order;
      highest_below = std::max(highest_below, range.second);
    }
  }
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Conversion> conversion = Conversion::Create();
  if (conversion == nullptr) return 203;
  conversion->KeepSongNotes(true);
  Order total;
  int varied = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> song(std::istreambuf_iterator<char>(in), {});
    const Order order = CheckSong(*conversion, song);
    std::printf("%s: %lld notes, %zu velocities, %lld out of order\n", argv[i],
                static_cast<long long>(order.notes), order.velocities,
                static_cast<long long>(order.out_of_order));
    total.notes += order.notes;
    total.out_of_order += order.out_of_order;
    if (order.velocities > 1) ++varied;
  }
  std::printf(
      "%d songs, %d with velocities that vary, %lld notes: %lld "
      "out of order\n",
      argc - 1, varied, static_cast<long long>(total.notes),
      static_cast<long long>(total.out_of_order));
  return total.out_of_order == 0 ? 0 : 1;
}
