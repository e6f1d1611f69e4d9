// cmf2inc_midi_share: how much of real MIDI music the listings play.
//
//   cmf2inc_midi_share [--bank=FILE] [--midi-clock=N] [WAD]...
//
// Takes every MIDI song (a lump that begins "MThd") out of the WAD files (by
// default Debian's freedoom1.wad and freedoom2.wad), converts each with the
// bank (by default freedoom2.wad's GENMIDI) as cmf2inc converts it, and counts
// the notes of each listing, read back as a player reads it, against the
// note ons of the MIDI song. Prints one line a song, then the songs
// converted and the share of the notes in the listings: note-weighted, and
// of the median song (a song that does not convert counts as 0 %).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "common/byte_sink.h"
#include "conversion/conversion.h"
#include "listing/listing_reader.h"
#include "midi/midi_file.h"
#include "song/song.h"
#include "song/song_format.h"

namespace {

using namespace cmf2inc;
using Bytes = std::vector<uint8_t>;

const char* const kFreedoom[] = {"/usr/share/games/doom/freedoom1.wad",
                                 "/usr/share/games/doom/freedoom2.wad"};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Word(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

struct Lump {
  std::string name;
  Bytes bytes;
};

// The lumps of a WAD that are MIDI songs.
std::vector<Lump> MidiLumps(const Bytes& wad) {
  std::vector<Lump> lumps;
  if (wad.size() < 12) return lumps;
  const uint32_t count = Word(wad, 4);
  const uint32_t directory = Word(wad, 8);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + size_t{16} * i;
    if (entry + 16 > wad.size()) break;
    const uint32_t offset = Word(wad, entry);
    const uint32_t size = Word(wad, entry + 4);
    if (offset + size_t{size} > wad.size() ||
        FormatOf(std::span<const uint8_t>(wad.data() + offset, size)) !=
            SongFormat::kMidi) {
      continue;
    }
    const char* name = reinterpret_cast<const char*>(wad.data() + entry + 8);
    lumps.push_back({std::string(name, strnlen(name, 8)),
                     Bytes(wad.begin() + offset, wad.begin() + offset + size)});
  }
  return lumps;
}

struct SongCount {
  std::string name;
  int midi_notes = 0;
  int listing_notes = 0;
  bool converted = false;
  double share() const {
    return midi_notes == 0 ? 1.0 : double(listing_notes) / midi_notes;
  }
};

SongCount Measure(const Lump& lump, const Bank& bank, int clock,
                  Conversion& conversion) {
  SongCount count{.name = lump.name};
  Song song;
  const Status opened = song.OpenMidi(lump.bytes, bank, clock);
  const MidiFile& file = song.midi_file();
  for (size_t i = 0; i < file.tracks.size(); ++i) {
    MidiTrackReader reader(file.bytes, file.tracks[i], static_cast<int>(i));
    MidiEvent event;
    Status status;
    while (reader.Next(event, status)) {
      count.midi_notes += event.kind == MidiEvent::kNoteOn;
    }
  }
  if (!opened.ok()) return count;
  StringSink sink;
  const ConversionResult result =
      conversion.Run(song.source(), lump.name, ListingStyle(), sink,
                     {.fit = song.needs_fit()});
  if (result.outcome != ConversionResult::kCompleted) return count;
  count.converted = true;
  for (const ListingBlock& block : ReadListing(sink.text).listing.blocks) {
    for (int events : block.voice_events) count.listing_notes += events;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bank_path = kFreedoom[1];
  int clock = kDefaultMidiClock;
  std::vector<std::string> wads;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--bank=")) {
      bank_path = argument.substr(7);
    } else if (argument.starts_with("--midi-clock=")) {
      clock = std::atoi(argument.c_str() + 13);
    } else {
      wads.push_back(argument);
    }
  }
  if (wads.empty()) wads.assign(std::begin(kFreedoom), std::end(kFreedoom));
  if (clock < 1 || clock > 65535) {
    std::fprintf(stderr, "cmf2inc_midi_share: a clock from 1 to 65535\n");
    return 64;
  }
  Bank bank;
  if (const Status read = ReadBankFile(bank_path, 0, bank); !read.ok()) {
    std::fprintf(stderr, "cmf2inc_midi_share: %s: %s\n", read.file().c_str(),
                 read.reason().c_str());
    return 66;
  }
  const std::unique_ptr<Conversion> conversion = Conversion::Create();
  std::vector<SongCount> counts;
  for (const std::string& wad : wads) {
    for (const Lump& lump : MidiLumps(ReadFile(wad))) {
      counts.push_back(Measure(lump, bank, clock, *conversion));
      const SongCount& c = counts.back();
      std::printf("%-10s %6d notes  %6d in the listing  %5.1f %%%s\n",
                  c.name.c_str(), c.midi_notes, c.listing_notes,
                  100 * c.share(), c.converted ? "" : "  (not converted)");
    }
  }
  if (counts.empty()) {
    std::fprintf(stderr, "cmf2inc_midi_share: no MIDI songs found\n");
    return 66;
  }
  long midi = 0, listed = 0;
  int converted = 0;
  std::vector<double> shares;
  for (const SongCount& c : counts) {
    midi += c.midi_notes;
    listed += c.listing_notes;
    converted += c.converted;
    shares.push_back(c.converted ? c.share() : 0);
  }
  std::sort(shares.begin(), shares.end());
  const size_t n = shares.size();
  const double median =
      n % 2 ? shares[n / 2] : (shares[n / 2 - 1] + shares[n / 2]) / 2;
  std::printf("\n%d of %zu songs converted at %d ticks a second\n", converted,
              n, clock);
  std::printf(
      "notes in the listings: %.1f %% of %ld (note-weighted); "
      "median song %.1f %%\n",
      100.0 * listed / midi, midi, 100 * median);
  return 0;
}
