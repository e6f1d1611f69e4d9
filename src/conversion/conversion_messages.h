#ifndef CMF2INC_CONVERSION_RUN_REPORT_H_
#define CMF2INC_CONVERSION_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "cmf/channel_names.h"
#include "cmf/conversion_result.h"
#include "common/warning.h"
#include "listing/listing_style.h"
#include "listing/listing_writer.h"

namespace cmf2inc {

// The four lines, CR LF ended, that report an event the score cannot code.
std::string UnhandledEventLines(const ConversionResult& result);

// Why a run stopped before its listing was complete, for a message about the
// song: kNotASong, kUnhandledEvent, kScoreFull, kTimeLimit or kLoopPastEnd.
std::string StopReason(const ConversionResult& result);

// The warnings of a completed run, each of its kinds: what the
// listing could not carry, carries only in part, or how it may not fit a
// 16-bit segment. A clean song has none. A channel is named as
// ChannelName names it, `drum_channel` (a MIDI song's) as the drums'.
std::vector<Warning> Warnings(const ConversionResult& result,
                              const ListingFigures& figures,
                              const SymbolNames& symbols, int drum_channel);

// Of a CMF song converted with --bank: why the bank gives the listing
// nothing, or nothing where it gives a record. The bank lends only a
// fitted listing the programs the song has no record for.
std::string UnusedBankNote(const ConversionResult& result);

// What a listing plays of its song's notes.
struct NotesPlayed {
  NotesByFate fates;    // of every note the conversion read
  bool fitted = false;  // made with --fit: its reasons for leaving out
  int64_t without_instrument = 0;  // a MIDI song's notes left out before
                                   // (its bank has no instrument for them)
};

// "the listing plays 639 of 751 notes (85 %); 112 left out: 100 on a
// program without a record in the song, 12 replaced by a later note of
// the same voice and step": the notes played (cut short or not) of all,
// the part rounded down, and the notes lost by reason, most first.
std::string PlayedSummary(const NotesPlayed& notes);

}  // namespace cmf2inc

#endif  // CMF2INC_CONVERSION_RUN_REPORT_H_
