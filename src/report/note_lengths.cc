#include "report/note_lengths.h"

#include <unordered_map>

#include "score/score_code.h"

namespace cmf2inc {
namespace {

uint64_t KeyOf(int voice, int64_t step) {
  return static_cast<uint64_t>(step) * kVoiceCount +
         static_cast<uint64_t>(voice);
}

// The steps each played note sounds, by its voice and start.
std::unordered_map<uint64_t, double> LengthsByStart(
    std::span<const PlayedNote> played) {
  std::unordered_map<uint64_t, double> lengths;
  lengths.reserve(played.size());
  for (const PlayedNote& note : played) {
    if (note.drum >= 0) continue;  // on no voice
    lengths[KeyOf(note.voice, note.start_step)] =
        note.end_step - static_cast<double>(note.start_step);
  }
  return lengths;
}

}  // namespace

std::vector<NoteLength> NoteLengthsOf(
    std::span<const SongNote> notes, int64_t song_end_tick,
    std::span<const PlayedNote> plain,
    std::span<const PlayedNote> with_releases) {
  const auto plain_lengths = LengthsByStart(plain);
  const auto release_lengths = LengthsByStart(with_releases);
  std::vector<NoteLength> lengths;
  lengths.reserve(notes.size());
  for (const SongNote& note : notes) {
    NoteLength& length = lengths.emplace_back();
    const int64_t end = EndTickOf(note, song_end_tick);
    length.song = static_cast<double>(end - note.start_tick) / kTicksPerStep;
    if (!IsPlayed(note.fate) || note.drum >= 0) continue;
    const uint64_t key = KeyOf(note.voice, note.start_step);
    if (const auto it = plain_lengths.find(key); it != plain_lengths.end()) {
      length.plain = it->second;
    }
    if (const auto it = release_lengths.find(key);
        it != release_lengths.end()) {
      length.with_releases = it->second;
    }
  }
  return lengths;
}

}  // namespace cmf2inc
