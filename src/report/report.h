#ifndef CMF2INC_REPORT_REPORT_H_
#define CMF2INC_REPORT_REPORT_H_

// The HTML report of one conversion: the song beside what its listing plays,
// in one self-contained page (no script, style, font or sound from
// anywhere else). In order: what the listing plays of the song's notes in
// one line (as cmf2inc -v tells it), the song (its clock, length, channels
// and events), the piano roll with the sound and a cursor that follows it,
// what the listing loses, the warnings, the listing's figures and the
// instruments' FM parameters. The page carries its counts for tools in a
// JSON island, <script id="report-data">.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmf/channel_names.h"
#include "cmf/cmf_header.h"
#include "cmf/song_notes.h"
#include "common/byte_sink.h"
#include "common/status.h"
#include "common/warning.h"
#include "listing/listing_reader.h"
#include "listing/listing_writer.h"

namespace cmf2inc {

struct ReportInput {
  std::string_view song_name;
  const CmfHeader& header;       // the clock and the instruments
  int ticks_per_second;          // the clock the sound was rendered at
  const SongNoteLog& notes;      // every note of the song and its fate
  const ParsedListing& listing;  // the blocks as the listing holds them
  // The same song's listing made the other way: with its releases kept
  // when `listing` has none, without when it has them.
  const ParsedListing& other_listing;
  bool releases = false;              // `listing` keeps the releases
  bool fitted = false;                // made with --fit
  int drum_channel = kNoDrumChannel;  // a MIDI song's, named as such
  // A MIDI song's notes left out before the conversion, as its bank has no
  // instrument for them: not in `notes`, but counted among the song's.
  int64_t notes_without_instrument = 0;
  const ListingFigures& figures;   // bytes and rows per block
  std::vector<Warning> warnings;   // as the converter prints them
  std::span<const uint8_t> audio;  // Ogg Vorbis; empty for none
  double sound_seconds = 0;        // the rendered sound's length
  // A MIDI song's bank, "FILE (FORMAT)"; empty for a CMF song.
  std::string_view bank = {};
  // Where each of the header's records came from (the song, a bank's
  // program, --instrument's file); none where all are the song's own.
  std::span<const std::string> record_origins = {};
  // A fitted listing's records, where each comes from
  // (Conversion::listing_instrument_origins); none when not fitted.
  std::span<const std::string> listing_origins = {};
  // Not fitted: the notes lost in no block or for their program that
  // --fit would play (ConversionResult::fit_keeps).
  int64_t fit_keeps = 0;
  // The times the sound plays the listing's loop after the song (the
  // preview's --loops): from its loop point, or the whole song.
  int64_t loops = 0;
};

// Writes the page to `page` as it is made, the sound's base64 and the roll
// a piece at a time: the page is never held whole. Fails as the first
// failed write; what was written is then a part of the page.
Status WriteReportHtml(const ReportInput& input, ByteSink& page);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_REPORT_H_
