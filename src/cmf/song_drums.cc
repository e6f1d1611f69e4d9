#include "cmf/song_drums.h"

#include "cmf/event_reader.h"
#include "cmf/program_numbers.h"

namespace cmf2inc {

std::string_view DrumName(int drum) {
  static constexpr std::string_view kNames[kDrumCount] = {
      "bass drum", "snare", "tom", "cymbal", "hi-hat"};
  return kNames[drum];
}

uint8_t DrumChannelUse::MostUsedNote() const {
  int most = 0;
  for (int note = 1; note < kNoteCount; ++note) {
    if (by_note[note] > by_note[most]) most = note;
  }
  return static_cast<uint8_t>(most);
}

SongDrums ReadSongDrums(InputStream& input) {
  SongDrums drums;
  std::array<uint8_t, kChannelCount> program;
  for (int c = 0; c < kChannelCount; ++c) program[c] = static_cast<uint8_t>(c);
  EventReader reader(input, /*pass_over_more=*/true);
  reader.Read([&](const CmfEvent& event) {
    const int channel = event.channel();
    if (event.kind == CmfEvent::kProgramChange) {
      program[channel] = event.number;
    } else if (event.kind == CmfEvent::kNoteOn && reader.rhythm_mode() &&
               IsDrumChannel(channel) && event.number < kNoteCount) {
      DrumChannelUse& use = drums.channels[DrumOfChannel(channel)];
      if (use.notes++ == 0) use.first_program = program[channel];
      ++use.by_note[event.number];
      ++drums.notes;
    }
    return true;  // to the end, or an event that stops the run
  });
  return drums;
}

}  // namespace cmf2inc
