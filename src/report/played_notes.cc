#include "report/played_notes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "listing/listing_layout.h"
#include "report/envelope_timing.h"
#include "report/instrument_parameters.h"
#include "score/opl2.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

// A voice event or a release, where the player meets it.
struct VoiceCode {
  int64_t step = 0;
  int block = 0;
  ScoreCode code;
};

// Every voice code of every block, with the steps it stands at, and the
// step at which the song ends.
int64_t ReadVoiceCodes(const ParsedListing& listing,
                       std::vector<VoiceCode>& codes) {
  int64_t song_end = 0;
  for (int b = 0; b < kBlockCount; ++b) {
    const std::vector<uint8_t>& bytes = listing.blocks[b].bytes;
    int64_t step = 0;
    // A code cut short by the end of the bytes ends the block, as it ends
    // the player's.
    for (size_t at = 0; at < bytes.size();) {
      const ScoreCode code =
          DecodeCode(std::span<const uint8_t>(bytes).subspan(at));
      if (code.length == 0 || code.kind == CodeKind::kEnd) break;
      at += static_cast<size_t>(code.length);
      if (code.kind == CodeKind::kWait) {
        step += code.steps;
      } else if (code.kind == CodeKind::kVoiceEvent ||
                 (code.kind == CodeKind::kVoiceRelease &&
                  code.voice < kVoiceCount)) {
        codes.push_back({step, b, code});
      }
    }
    song_end = std::max(song_end, step);
  }
  // The player plays a step block by block, each block's codes in order.
  std::stable_sort(
      codes.begin(), codes.end(), [](const VoiceCode& a, const VoiceCode& b) {
        return a.step != b.step ? a.step < b.step : a.block < b.block;
      });
  return song_end;
}

class VoiceNotes {
 public:
  VoiceNotes(const ParsedListing& listing, int ticks_per_second,
             std::vector<PlayedNote>& played)
      : instruments_(listing.instruments),
        steps_per_second_(ticks_per_second / double{kTicksPerStep}),
        played_(played) {
    assert(ticks_per_second > 0);
    // Start-up loads instrument v into voice v where there is one.
    for (int v = 0; v < kVoiceCount; ++v) {
      if (static_cast<size_t>(v) < instruments_.size()) program_[v] = v;
    }
  }

  void Start(const VoiceCode& at) {
    const ScoreCode& code = at.code;
    End(code.voice, static_cast<double>(at.step), PlayedNote::kNextEvent);
    // A program past the instruments loads nothing.
    if (code.selector != kKeepProgram && code.selector <= instruments_.size()) {
      program_[code.voice] = code.selector - 1;
      volume_[code.voice] = kNoteVolume;  // the record's own level again
    }
    if (code.has_volume()) volume_[code.voice] = code.volume;
    PlayedNote note;
    note.block = at.block;
    note.voice = code.voice;
    note.note = code.note & 0x7F;
    note.program = program_[code.voice];
    note.start_step = at.step;
    note.volume = volume_[code.voice];
    // A voice that never had an instrument keeps the reset registers: all
    // zero, so its notes never rise.
    const InstrumentRegisters registers =
        note.program >= 0 ? instruments_[note.program] : InstrumentRegisters{};
    const double seconds =
        SoundingSeconds(DecodeInstrument(registers), PitchOfNote(note.note));
    died_away_[code.voice] =
        static_cast<double>(at.step) + seconds * steps_per_second_;
    sounding_[code.voice] = static_cast<int>(played_.size());
    played_.push_back(note);
  }

  // Keys voice `voice` off at `step`, for `why`, unless it died away first.
  void End(int voice, double step, PlayedNote::End why) {
    const int sounding = sounding_[voice];
    if (sounding == kNone) return;
    PlayedNote& note = played_[static_cast<size_t>(sounding)];
    if (died_away_[voice] < step) {
      note.end_step = died_away_[voice];
      note.end = PlayedNote::kDiedAway;
    } else {
      note.end_step = step;
      note.end = why;
    }
    sounding_[voice] = kNone;
  }

 private:
  static constexpr int kNone = -1;

  const std::vector<InstrumentRegisters>& instruments_;
  const double steps_per_second_;
  std::vector<PlayedNote>& played_;
  std::array<int, kVoiceCount> program_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<int, kVoiceCount> sounding_ = {kNone, kNone, kNone, kNone, kNone,
                                            kNone, kNone, kNone, kNone};
  std::array<double, kVoiceCount> died_away_{};
  std::array<uint8_t, kVoiceCount> volume_ = {
      kNoteVolume, kNoteVolume, kNoteVolume, kNoteVolume, kNoteVolume,
      kNoteVolume, kNoteVolume, kNoteVolume, kNoteVolume};
};

// Block 0's hits, each drum of a hit one note of a step, in step order
// among the voices' notes.
void AddDrumHits(const ParsedListing& listing,
                 std::vector<PlayedNote>& played) {
  const std::vector<uint8_t>& bytes = listing.blocks[kHitBlock].bytes;
  int64_t step = 0;
  for (size_t at = 0; at < bytes.size();) {
    const ScoreCode code =
        DecodeCode(std::span<const uint8_t>(bytes).subspan(at));
    if (code.length == 0 || code.kind == CodeKind::kEnd) break;
    if (code.kind == CodeKind::kWait) step += code.steps;
    if (IsDrumHit(bytes[at])) {
      for (int d = 0; d < kDrumCount; ++d) {
        if ((bytes[at] & DrumBit(d)) == 0) continue;
        PlayedNote hit;
        hit.block = kHitBlock;
        hit.voice = -1;
        hit.drum = d;
        hit.note = listing.rhythm->notes[d];
        hit.start_step = step;
        hit.end_step = static_cast<double>(step + 1);
        played.push_back(hit);
      }
    }
    at += static_cast<size_t>(code.length);
  }
  std::stable_sort(played.begin(), played.end(),
                   [](const PlayedNote& a, const PlayedNote& b) {
                     return a.start_step < b.start_step;
                   });
}

}  // namespace

std::vector<PlayedNote> PlayedNotesOf(const ParsedListing& listing,
                                      int ticks_per_second) {
  std::vector<VoiceCode> codes;
  const int64_t song_end = ReadVoiceCodes(listing, codes);
  std::vector<PlayedNote> played;
  VoiceNotes voices(listing, ticks_per_second, played);
  for (const VoiceCode& at : codes) {
    if (at.code.kind == CodeKind::kVoiceEvent) {
      voices.Start(at);
    } else {
      voices.End(at.code.voice, static_cast<double>(at.step),
                 PlayedNote::kRelease);
    }
  }
  for (int v = 0; v < kVoiceCount; ++v) {
    voices.End(v, static_cast<double>(song_end), PlayedNote::kSongEnd);
  }
  if (listing.rhythm) AddDrumHits(listing, played);
  return played;
}

}  // namespace cmf2inc
