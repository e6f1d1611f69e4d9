#ifndef CMF2INC_CMF_EVENT_TRANSLATOR_H_
#define CMF2INC_CMF_EVENT_TRANSLATOR_H_

#include <cstdint>

#include "cmf/conversion_result.h"
#include "cmf/input_stream.h"
#include "cmf/note_volume.h"
#include "cmf/program_numbers.h"
#include "cmf/song_drums.h"
#include "cmf/song_notes.h"
#include "cmf/voice_allocator.h"
#include "score/score_buffer.h"

namespace cmf2inc {

// How pass 1 treats what the score code cannot carry. By default it stops
// the run at such an event or at a full score. Fitted (cmf2inc --fit), it
// carries as much of the song as the score code can: it passes over key
// pressure, pitch bends and system exclusive events, leaves out drums of
// rhythm mode and notes without a source, plays each note with the
// instrument of its source numbered as `programs` says and at the volume
// `volumes` gives its velocity, and ends the song where its score is full.
struct TranslationOptions {
  bool fit = false;
  // Fitted: must be given.
  const InstrumentSources* sources = nullptr;
  const ProgramNumbers* programs = nullptr;
  // Fitted: none plays every note at its instrument's level.
  const NoteVolumes* volumes = nullptr;
  // Fitted: the song ends before its first event at this step or later,
  // because the score was full there; -1 for no such end.
  int64_t end_at_step = -1;
  // --rhythm (fitted): in rhythm mode the notes of channels 11 to 15 (12 to
  // 16 in messages) are drum hits, as `drums` gives each drum its record and
  // note (a drum whose record the song lacks is left out). The notes take
  // the voices the allocator was reset with. nullptr: the drums are left
  // out.
  const SongDrums* drums = nullptr;
  // A loop point: from this step on, each voice's next note loads its
  // program and sets its volume. -1 for none.
  int64_t loop_step = -1;
};

// Pass 1: reads the event stream from the input's position to its end and
// codes it into the score, placing notes through the voice allocator (which
// the caller has reset). Sets the outcome of `result` (and where the song
// stopped) and whether the stream ended inside an event. With a `notes` log,
// also keeps every note of the song and what became of it.
//
// Fitted, a score that passes its buffer sets kScoreFull with the step that
// did not fit in result.fit.cut_step: translating again with that step as
// `end_at_step` gives the score cut there.
void TranslateEvents(InputStream& input, VoiceAllocator& voices,
                     ScoreBuffer& score, ConversionResult& result,
                     SongNoteLog* notes = nullptr,
                     const TranslationOptions& options = {});

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_TRANSLATOR_H_
