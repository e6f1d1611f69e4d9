#ifndef CMF2INC_CMF_EVENT_TRANSLATOR_H_
#define CMF2INC_CMF_EVENT_TRANSLATOR_H_

#include "cmf/conversion_result.h"
#include "cmf/input_stream.h"
#include "cmf/song_notes.h"
#include "cmf/voice_allocator.h"
#include "score/score_buffer.h"

namespace cmf2inc {

// Pass 1: reads the event stream from the input's position to its end and
// codes it into the score, placing notes through the voice allocator. Sets
// the outcome of `result` (and where the song stopped) and whether the
// stream ended inside an event. With a `notes` log, also keeps every note
// of the song and what became of it.
void TranslateEvents(InputStream& input, VoiceAllocator& voices,
                     ScoreBuffer& score, ConversionResult& result,
                     SongNoteLog* notes = nullptr);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_TRANSLATOR_H_
