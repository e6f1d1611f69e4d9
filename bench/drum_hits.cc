// cmf2inc_drum_hits: whether a --rhythm listing hits the song's drums when
// AdPlug's CMF player hits them.
//
//   cmf2inc_drum_hits SONG.CMF [LISTING]
//
// LISTING is `cmf2inc --rhythm SONG.CMF LISTING`'s (MASM, the default
// syntax, with or without releases); without it, only AdPlug's side is
// shown. AdPlug's CMF player
// (Debian's libadplug) plays the song through a Copl that records every write
// with its time; AdPlug 2.3.3 misreads a note off written as 8n kk vv, so it
// plays a copy of the song with each written as 9n kk 00. A hit is a rising bit
// of register BDh, a drum sounding anew: AdPlug's at its time in steps of the
// song (6 ticks), the reference player's at the step of the listing it plays.
// Prints, for each drum, the operators AdPlug loads before its hits and whether
// from the modulator or the carrier half of the song's records, then AdPlug's
// hits that the reference player hits within one step of them, and the other
// way round.
#include <adplug/cmf.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/opl2.h"
#include "score/reference_player.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kDrumNames[kDrumCount] = {"bass drum", "snare", "tom",
                                                "cymbal", "hi-hat"};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "cmf2inc_drum_hits: %s\n", message.c_str());
  std::exit(1);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": cannot read it");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

int Word(const Bytes& bytes, size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

size_t ReadNumber(const Bytes& bytes, size_t& at) {
  size_t value = 0;
  for (int i = 0; i < 4 && at < bytes.size(); ++i) {
    const uint8_t byte = bytes[at++];
    value = value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// The song with every note off written 9n kk 00, each event with its own
// status byte, and first an event that AdPlug passes over (a controller it
// does not know) a tick before the song's first: at the song's end AdPlug
// goes back to its start and plays on until a delay, so without it the
// end's update would hold the first events again. AdPlug's first update
// plays the first event at once, whatever its delay: the song's own
// events keep their times.
constexpr int kLeadTicks = 1;

Bytes WithNoteOffsAsNoteOns(const Bytes& song) {
  const size_t music = static_cast<size_t>(Word(song, 8));
  Bytes out(song.begin(), song.begin() + static_cast<ptrdiff_t>(music));
  out.insert(out.end(), {kLeadTicks, 0xB0, 0x7F, 0x00});
  uint8_t status = 0;
  for (size_t at = music; at < song.size();) {
    const size_t delta_start = at;
    ReadNumber(song, at);
    out.insert(out.end(), song.begin() + static_cast<ptrdiff_t>(delta_start),
               song.begin() + static_cast<ptrdiff_t>(at));
    if (at >= song.size()) break;
    if (song[at] & 0x80) status = song[at++];
    const int kind = status >> 4;
    if (status == 0xFF) {
      const size_t start = at;
      ++at;  // the meta event's type
      at += ReadNumber(song, at);
      out.push_back(status);
      out.insert(
          out.end(), song.begin() + static_cast<ptrdiff_t>(start),
          song.begin() + static_cast<ptrdiff_t>(std::min(at, song.size())));
    } else if (status == 0xF0 || status == 0xF7) {
      const size_t start = at;
      at += ReadNumber(song, at);
      out.push_back(status);
      out.insert(
          out.end(), song.begin() + static_cast<ptrdiff_t>(start),
          song.begin() + static_cast<ptrdiff_t>(std::min(at, song.size())));
    } else if (kind == 0x8) {
      out.push_back(static_cast<uint8_t>(0x90 | (status & 0x0F)));
      out.push_back(song.at(at));
      out.push_back(0);
      at += 2;
    } else {
      const size_t length = kind == 0xC || kind == 0xD ? 1 : 2;
      out.push_back(status);
      for (size_t i = 0; i < length && at < song.size(); ++i) {
        out.push_back(song[at++]);
      }
    }
  }
  return out;
}

struct TimedWrite {
  int64_t tick;  // of the song's clock
  int reg;
  int value;
};

class RecordingOpl : public Copl {
 public:
  RecordingOpl() { currType = TYPE_OPL2; }
  void write(int reg, int value) override {
    writes.push_back({tick, reg, value});
  }
  void init() override {}
  int64_t tick = 0;
  std::vector<TimedWrite> writes;
};

// AdPlug's writes of the song, with their ticks: AdPlug waits a delay's
// ticks / clock seconds after each update (1 / its refresh rate), counted
// here in whole ticks so that no rounding adds up.
std::vector<TimedWrite> AdPlugWrites(const Bytes& song, int clock) {
  char path[] = "/tmp/cmf2inc_drum_hits_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) Fail("cannot make a temporary file");
  const Bytes copy = WithNoteOffsAsNoteOns(song);
  const bool written = ::write(fd, copy.data(), copy.size()) ==
                       static_cast<ssize_t>(copy.size());
  close(fd);
  RecordingOpl opl;
  CcmfPlayer player(&opl);
  CProvider_Filesystem files;
  const bool loaded = written && player.load(path, files);
  unlink(path);
  if (!loaded) Fail("AdPlug does not load the song");
  player.rewind(0);
  // Ten minutes of song at the most.
  for (int update = 0; update < 1000000 && opl.tick < 600 * clock; ++update) {
    const bool playing = player.update();
    opl.tick += std::lround(clock / player.getrefresh());
    if (!playing) break;
  }
  return std::move(opl.writes);
}

// A drum sounding anew: its step (fractional for AdPlug's).
struct Hit {
  double step;
  int drum;
};

// The hits: each drum's rising bits, one a moment (AdPlug clears and sets a
// drum's bit again for a second note of it at the same tick).
std::vector<Hit> RisingBits(const std::vector<std::pair<double, int>>& bd) {
  std::vector<Hit> hits;
  std::array<double, kDrumCount> last_hit;
  last_hit.fill(-1);
  int last = 0;
  for (const auto& [step, value] : bd) {
    for (int drum = 0; drum < kDrumCount; ++drum) {
      const int bit = 0x10 >> drum;
      if ((value & bit) && !(last & bit) && last_hit[drum] != step) {
        hits.push_back({step, drum});
        last_hit[drum] = step;
      }
    }
    last = value;
  }
  return hits;
}

// How many of `hits` have one of `others`, of the same drum, within
// `steps`; each of `others` counts once.
int Matched(const std::vector<Hit>& hits, const std::vector<Hit>& others,
            double steps = 1.0) {
  std::vector<bool> used(others.size());
  int matched = 0;
  for (const Hit& hit : hits) {
    for (size_t i = 0; i < others.size(); ++i) {
      if (!used[i] && others[i].drum == hit.drum &&
          std::abs(others[i].step - hit.step) <= steps) {
        used[i] = true;
        ++matched;
        break;
      }
    }
  }
  return matched;
}

// Which operators AdPlug loads for each drum (the 20h+op writes since the
// last BDh write before one of its hits), and which half of a record of
// the song the bytes come from.
void PrintDrumOperators(const std::vector<TimedWrite>& writes,
                        const Bytes& song) {
  const int count = Word(song, 36);
  const size_t records = static_cast<size_t>(Word(song, 6));
  std::array<std::set<std::string>, kDrumCount> loads;
  std::map<int, int> since;  // operator register: value, since the last BDh
  int last = 0;
  for (const TimedWrite& write : writes) {
    if (write.reg != kRhythmRegister) {
      if (write.reg >= 0x20 && write.reg < 0xA0) since[write.reg] = write.value;
      if (write.reg >= 0xE0) since[write.reg] = write.value;
      continue;
    }
    for (int drum = 0; drum < kDrumCount; ++drum) {
      const int bit = 0x10 >> drum;
      if (!(write.value & bit) || (last & bit) || since.empty()) continue;
      for (int op = 0x10; op <= 0x15; ++op) {
        if (!since.contains(0x20 + op)) continue;
        std::string half = "no record's half";
        for (int r = 0; r < count; ++r) {
          const size_t at = records + 16 * static_cast<size_t>(r);
          for (int h = 0; h < 2; ++h) {
            bool same = true;
            // 40h+op holds the note's velocity: it is not compared.
            constexpr int kBases[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
            for (int i = 0; i < 5; ++i) {
              if (i == 1) continue;
              const auto found = since.find(kBases[i] + op);
              same = same && found != since.end() &&
                     found->second == song.at(at + 2 * i + h);
            }
            if (same) half = h == 0 ? "modulator half" : "carrier half";
          }
        }
        char text[64];
        std::snprintf(text, sizeof text, "%02Xh (%s)", op, half.c_str());
        loads[drum].insert(text);
      }
    }
    since.clear();
    last = write.value;
  }
  for (int drum = 0; drum < kDrumCount; ++drum) {
    std::printf("AdPlug loads the %s into:", kDrumNames[drum]);
    for (const std::string& load : loads[drum])
      std::printf(" %s", load.c_str());
    std::printf("\n");
  }
}

class StepRecorder : public OplRegisters {
 public:
  void BeginStep(int64_t step) override { step_ = step; }
  void Write(int reg, uint8_t value) override {
    if (reg == kRhythmRegister) {
      bd.emplace_back(static_cast<double>(std::max<int64_t>(0, step_ - 1)),
                      value);
    }
  }
  std::vector<std::pair<double, int>> bd;

 private:
  int64_t step_ = 0;
};

int Main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    Fail("usage: cmf2inc_drum_hits SONG.CMF [LISTING]");
  }
  const Bytes song = ReadFile(argv[1]);
  if (song.size() < 40) Fail(std::string(argv[1]) + ": not a CMF song");
  const int clock = Word(song, 12);

  if (clock == 0) Fail(std::string(argv[1]) + ": the song's clock is 0");
  const std::vector<TimedWrite> writes = AdPlugWrites(song, clock);
  PrintDrumOperators(writes, song);
  std::vector<std::pair<double, int>> adplug_bd;
  for (const TimedWrite& write : writes) {
    if (write.reg == kRhythmRegister) {
      adplug_bd.emplace_back(static_cast<double>(write.tick) / kTicksPerStep,
                             write.value);
    }
  }

  const std::vector<Hit> adplug = RisingBits(adplug_bd);
  if (argc == 2) {
    for (int drum = 0; drum < kDrumCount; ++drum) {
      std::printf(
          "AdPlug hits the %s %ld times\n", kDrumNames[drum],
          std::count_if(adplug.begin(), adplug.end(),
                        [drum](const Hit& h) { return h.drum == drum; }));
    }
    return 0;
  }
  const Bytes text = ReadFile(argv[2]);
  // A --rhythm listing keeps its releases unless made with --no-releases.
  const std::string_view listing(reinterpret_cast<const char*>(text.data()),
                                 text.size());
  ListingStyle style;
  style.releases = true;
  ListingReading reading = ReadListing(listing, style);
  if (!reading.problems.empty()) reading = ReadListing(listing);
  if (!reading.problems.empty()) {
    Fail(std::string(argv[2]) + ": " + reading.problems[0]);
  }
  if (!reading.listing.rhythm) Fail(std::string(argv[2]) + ": no drums");
  const PlayerInput input = PlayerInputOf(reading.listing);
  StepRecorder recorder;
  ReferencePlayer player(input, recorder);
  player.Start();
  while (!player.Step()) {
  }

  const std::vector<Hit> reference = RisingBits(recorder.bd);
  std::printf("\n| drum | AdPlug's hits | the reference player's |\n");
  std::printf("|---|---:|---:|\n");
  for (int drum = 0; drum < kDrumCount; ++drum) {
    const auto of = [drum](const std::vector<Hit>& hits) {
      return std::count_if(hits.begin(), hits.end(),
                           [drum](const Hit& hit) { return hit.drum == drum; });
    };
    std::printf("| %s | %ld | %ld |\n", kDrumNames[drum], of(adplug),
                of(reference));
  }
  const int ours = Matched(adplug, reference);
  const int theirs = Matched(reference, adplug);
  const int nearest = Matched(adplug, reference, 0.5);
  std::printf(
      "\nAdPlug's hits that the reference player hits in their nearest step "
      "(within half a step): %d of %zu (%.1f %%)",
      nearest, adplug.size(),
      adplug.empty() ? 0.0 : 100.0 * nearest / adplug.size());
  std::printf(
      "\nAdPlug's hits that the reference player hits within one step: "
      "%d of %zu (%.1f %%)\n",
      ours, adplug.size(), adplug.empty() ? 0.0 : 100.0 * ours / adplug.size());
  std::printf(
      "the reference player's hits that AdPlug hits within one step: "
      "%d of %zu (%.1f %%)\n",
      theirs, reference.size(),
      reference.empty() ? 0.0 : 100.0 * theirs / reference.size());
  return 0;
}

}  // namespace
}  // namespace cmf2inc

int main(int argc, char** argv) { return cmf2inc::Main(argc, argv); }
