#ifndef CMF2INC_PREVIEW_PREVIEW_RUN_H_
#define CMF2INC_PREVIEW_PREVIEW_RUN_H_

// One preview: the song converted as cmf2inc converts it, its listing read
// back and played through the reference player into the emulated chip, and
// the outputs asked for written (the sound, the register log, the report,
// the register files: DRO, IMF, VGM).
// The outputs are opened by the caller and replaced only when the whole run
// has worked, all of them together (CommitTogether). A song that would play
// longer than the cap is refused before a sample is made.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmf/conversion_result.h"
#include "common/status.h"
#include "common/warning.h"
#include "conversion/conversion.h"
#include "files/output_file.h"
#include "files/song_file.h"
#include "register_files/imf_file.h"
#include "song/song.h"
#include "song/song_settings.h"

namespace cmf2inc {

inline constexpr int64_t kDefaultMaxSeconds = 3600;

// The preview's own settings; the song's are cmf2inc's (SongSettings).
struct PreviewSettings {
  int rate = 44100;                     // samples a second
  std::optional<int> ticks_per_second;  // the song's own clock when none
  // The longest song the preview plays, in seconds at its clock (the tail
  // after its end comes on top): past it the run is refused at once.
  int64_t max_seconds = kDefaultMaxSeconds;
  int imf_rate = kDefaultImfRate;  // the IMF file's timer, ticks a second
  bool tell_played = false;        // -v: the result's `played` is made
  // The song's loop played this many more times after the song (from its
  // loop point, or the whole song in a listing without one).
  int64_t loops = 0;
  // Told after every step rendered, for a progress bar.
  std::function<void(int64_t steps_done, int64_t steps_total)> progress;
};

// The outputs asked for, open; nullptr for those not asked for.
struct PreviewOutputs {
  OutputFile* wav = nullptr;
  OutputFile* registers = nullptr;
  OutputFile* report = nullptr;
  OutputFile* dro = nullptr;  // the register files
  OutputFile* imf = nullptr;
  OutputFile* vgm = nullptr;
};

struct PreviewResult {
  // The conversion's result: a run that stopped there (any outcome but
  // kCompleted) went no further.
  ConversionResult conversion;
  // The warnings of the run. With --strict, a warning of a kind --accept
  // does not take fails it: then `refused` is set.
  std::vector<Warning> warnings;
  bool refused = false;
  // What the listing plays of the song's notes (PlayedSummary), once the
  // conversion completed, where -v or the report asked for it.
  std::string played;
  // Any other failure; it names its file (the song, or an output).
  Status failure;
};

// The song a preview converts, open, and how cmf2inc would convert it
// (--fit, --releases, --strict): the preview plays that listing.
struct PreviewSong {
  const SongFile& file;  // for names and messages
  Song& song;
  const SongSettings& settings;
};

PreviewResult RunPreview(Conversion& conversion, const PreviewSong& song,
                         const PreviewSettings& settings,
                         const PreviewOutputs& outputs);

}  // namespace cmf2inc

#endif  // CMF2INC_PREVIEW_PREVIEW_RUN_H_
