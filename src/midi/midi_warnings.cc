#include "midi/midi_warnings.h"

#include "common/number_text.h"

namespace cmf2inc {
namespace {

std::string TwoVoiceWarning(const MidiSong& song, const GenMidiBank& bank) {
  int instruments = 0;
  int notes = 0;
  for (int instrument : song.instruments) {
    if (bank.instruments[instrument].two_voices) ++instruments;
  }
  for (const MidiNote& note : song.notes) {
    if (bank.instruments[note.instrument].two_voices) ++notes;
  }
  if (instruments == 0) return "";
  return Plural(instruments, "instrument", "instruments") +
         " of the bank that the song uses (" + Plural(notes, "note", "notes") +
         ") have two voices; the listing plays the first alone, without "
         "the second and its fine tune";
}

}  // namespace

std::vector<std::string> MidiWarnings(const MidiSong& song,
                                      const GenMidiBank& bank, bool dynamics) {
  const MidiPassedOver& passed = song.passed_over;
  std::vector<std::string> warnings;
  const auto add = [&warnings](int count, const std::string& text) {
    if (count > 0) warnings.push_back(text);
  };
  add(passed.drums_out_of_range,
      Plural(passed.drums_out_of_range, "drum note", "drum notes") +
          " outside 35 to 81, which the bank has no instrument for, left "
          "out");
  if (dynamics) {
    add(passed.heard_controllers,
        Plural(passed.heard_controllers, "controller event",
               "controller events") +
            " (pan, sustain pedal and the like) passed over");
    add(passed.level_changes_in_notes,
        Plural(passed.level_changes_in_notes, "volume or expression change",
               "volume or expression changes") +
            " while notes sound passed over: a note keeps the volume it "
            "starts with");
  } else {
    add(passed.velocities_max > passed.velocities_min,
        "velocities from " + std::to_string(passed.velocities_min) + " to " +
            std::to_string(passed.velocities_max) + " passed over: all " +
            Plural(static_cast<int>(song.notes.size()), "note plays",
                   "notes play") +
            " at one volume");
    add(passed.heard_controllers + passed.level_controllers,
        Plural(passed.controllers, "controller event", "controller events") +
            " (volume, pan, sustain pedal and the like) passed over");
  }
  add(passed.bent, Plural(passed.pitch_bends, "pitch bend", "pitch bends") +
                       " passed over: the notes play unbent");
  add(passed.key_pressure,
      Plural(passed.key_pressure, "key pressure event", "key pressure events") +
          " passed over");
  add(passed.channel_pressure,
      Plural(passed.channel_pressure, "channel pressure event",
             "channel pressure events") +
          " passed over");
  const std::string two_voices = TwoVoiceWarning(song, bank);
  add(!two_voices.empty(), two_voices);
  return warnings;
}

}  // namespace cmf2inc
