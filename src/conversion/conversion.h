#ifndef CMF2INC_CONVERSION_CONVERSION_H_
#define CMF2INC_CONVERSION_CONVERSION_H_

#include <array>
#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "cmf/cmf_header.h"
#include "cmf/conversion_result.h"
#include "cmf/event_translator.h"
#include "cmf/input_stream.h"
#include "cmf/program_numbers.h"
#include "cmf/song_notes.h"
#include "cmf/voice_allocator.h"
#include "common/byte_sink.h"
#include "common/status.h"
#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "listing/listing_writer.h"
#include "score/score_buffer.h"

namespace cmf2inc {

// What a run is asked to make of the song, beside the listing's style.
struct ConversionOptions {
  // Fit as much of the song into the listing as the score code can carry
  // (cmf2inc --fit), instead of the default conversion: every voice in a
  // block, the programs numbered by use, a voice for a note where one is
  // free, events the score code cannot carry passed over, and a song whose
  // score is full cut where it is. The listing's format stays the same.
  bool fit = false;
};

// The state of one conversion: the score buffer, the input's read window,
// the header, the listing buffer and the voice tables, obtained once and
// reused by every run, so nothing grows with the song but the listing
// itself.
class Conversion {
 public:
  static constexpr size_t kListingBufferSize = 128 * 1024;

  // nullptr when the buffers cannot be obtained.
  static std::unique_ptr<Conversion> Create();

  // The buffers are mapped in at once, not page by page as the run first
  // touches them: a large listing writes all of the listing buffer and
  // much of the score, and a fault per page costs more than the mapping.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* conversion, size_t size) noexcept;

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
  void KeepSongNotes(bool keep);

  // What the last run read and wrote.
  const CmfHeader& header() const { return header_; }
  // The instrument records the listing holds: the song's, or when fitted,
  // those of the programs kept, in the order of their new numbers.
  std::span<const InstrumentRegisters> listing_instruments() const;
  const ListingFigures& figures() const { return figures_; }
  // Only while runs keep it.
  const SongNoteLog& song_notes() const {
    assert(keep_song_notes_ && song_notes_ != nullptr);
    return *song_notes_;
  }
  std::span<const uint8_t> score() const { return score_.code(); }

 private:
  Conversion() = default;
  Status Print(std::string_view input_name, const ListingStyle& style,
               ByteSink& sink, ListingFigures& figures);
  // Pass 1, from the start of the event stream; fitted, on a stream of its
  // own, so it can be run again.
  void Translate(InputSource& source, InputStream& input,
                 const TranslationOptions& options, ConversionResult& result);

  ScoreBuffer score_;
  VoiceAllocator voices_{score_};
  CmfHeader header_;
  ListingFigures figures_;
  bool keep_song_notes_ = false;
  bool fitted_ = false;  // the last run's
  ProgramNumbers programs_;
  std::vector<InstrumentRegisters> fitted_instruments_;
  std::unique_ptr<SongNoteLog> song_notes_;
  std::array<uint8_t, InputStream::kWindowSize> input_window_;
  std::array<char, kListingBufferSize> listing_buffer_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CONVERSION_CONVERSION_H_
