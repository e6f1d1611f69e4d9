#ifndef CMF2INC_CONVERSION_CONVERSION_H_
#define CMF2INC_CONVERSION_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmf/conversion_result.h"
#include "cmf/loop_point.h"
#include "cmf/note_volume.h"
#include "cmf/program_numbers.h"
#include "common/instrument.h"
#include "common/status.h"

namespace cmf2inc {

class ByteSink;
class InputSource;
class SongNoteLog;
struct CmfHeader;
struct ListingContent;
struct ListingFigures;
struct ListingStyle;

// What a run is asked to make of the song, beside the listing's style.
struct ConversionOptions {
  // Fit as much of the song into the listing as the score code can carry
  // (cmf2inc --fit), instead of the default conversion: every voice in a
  // block, the programs numbered by use, a voice for a note where one is
  // free, events the score code cannot carry passed over, and a song whose
  // score is full cut where it is. The listing's format stays the same.
  bool fit = false;
  // Fitted: how a note's velocity becomes its volume byte (--no-dynamics:
  // kNone, every note at its instrument's level).
  VelocityCurve dynamics = VelocityCurve::kNone;
  // Fitted: the instruments a bank lends the programs the song has no
  // record for (--bank with a CMF song); none: such programs play the
  // record a CMF player gives them.
  const LentInstruments* lent = nullptr;
  // The listing's extensions (docs/writing-a-player.md):
  // --rhythm: --fit's rules, and the song's drums of rhythm mode (channels
  // 11 to 15, 12 to 16 in messages, while controller 67h is on) hit in the
  // chip's rhythm mode; the notes then take voices 0 to 5 only. A song
  // without such drums gets --fit's listing (RhythmChanges says which).
  bool rhythm = false;
  // A loop point: the listing loops from there to its end. It must lie
  // before the song's end (kLoopPastEnd).
  std::optional<LoopPoint> loop{};
  // --voices: the voices the notes may take (bit v for voice v); with
  // --rhythm, of voices 0 to 5 only.
  std::optional<uint16_t> voices{};
};

// How much of a song that a fitted run cuts its note log keeps (see
// KeepSongNotes): the notes that start up to this long after the cut (-1:
// every note), at the clock the listing is played at (the song's own when
// 0). The rest it only counts.
struct NotesAfterACut {
  int milliseconds = -1;
  int ticks_per_second = 0;
};

// One conversion, run again and again: its buffers (the score, the input's
// read window, the listing buffer) and tables are obtained once and reused
// by every run, so nothing grows with the song but the listing itself.
class Conversion {
 public:
  static constexpr size_t kListingBufferSize = 128 * 1024;

  // nullptr when the buffers cannot be obtained.
  static std::unique_ptr<Conversion> Create();
  ~Conversion();

  // Converts the CMF file behind `input` (quoted as `input_name` in the
  // listing) and writes the listing to `sink`. The song is translated
  // before any listing text is written, so a run that stops writes none.
  ConversionResult Run(InputSource& input, std::string_view input_name,
                       const ListingStyle& style, ByteSink& sink,
                       const ConversionOptions& options = {});

  // Prints the listing of the last completed run again, in another style,
  // from the song it has translated (fitted if it was); the run's figures
  // stay its own.
  Status PrintAgain(std::string_view input_name, const ListingStyle& style,
                    ByteSink& sink);

  // Whether runs keep every note of the song and its fate (for a report);
  // off by default, as the log grows with the song. The log is made when
  // it is first asked for, so a run without one never touches its tables.
  // Of a song that is cut, the notes `after_a_cut` does not reach are only
  // counted.
  void KeepSongNotes(bool keep, const NotesAfterACut& after_a_cut = {});

  // What the last run read and wrote.
  const CmfHeader& header() const;
  // The instrument records the listing holds: the song's, or when fitted,
  // those of the programs kept, in the order of their new numbers.
  std::span<const InstrumentRegisters> listing_instruments() const;
  // Where each of them comes from, when fitted (InstrumentSources::Origin);
  // none when the listing holds the song's records as they are.
  std::vector<std::string> listing_instrument_origins() const;
  // The last completed run's listing as the blocks' writer takes it, with
  // its extensions: what a C listing's declarations declare.
  ListingContent listing_content(std::string_view input_name) const;
  const ListingFigures& figures() const;
  // Only while runs keep it.
  const SongNoteLog& song_notes() const;
  std::span<const uint8_t> score() const;

 private:
  struct State;  // its buffers and tables, in conversion.cc
  explicit Conversion(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CONVERSION_CONVERSION_H_
