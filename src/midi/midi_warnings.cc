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

std::vector<Warning> MidiWarnings(const MidiSong& song,
                                  const GenMidiBank& bank) {
  const MidiPassedOver& passed = song.passed_over;
  std::vector<Warning> warnings;
  const auto add = [&warnings](WarningKind kind, int count,
                               const std::string& text) {
    if (count > 0) warnings.emplace_back(kind, text);
  };
  add(WarningKind::kDrums, passed.drums_out_of_range,
      Plural(passed.drums_out_of_range, "drum note", "drum notes") +
          " outside 35 to 81, which the bank has no instrument for, left "
          "out");
  add(WarningKind::kVelocity, passed.velocities_max > passed.velocities_min,
      "velocities from " + std::to_string(passed.velocities_min) + " to " +
          std::to_string(passed.velocities_max) + " passed over: all " +
          Plural(static_cast<int>(song.notes.size()), "note plays",
                 "notes play") +
          " at one volume");
  add(WarningKind::kController, passed.heard_controllers,
      Plural(passed.controllers, "controller event", "controller events") +
          " (volume, pan, sustain pedal and the like) passed over");
  add(WarningKind::kPitchBend, passed.bent,
      Plural(passed.pitch_bends, "pitch bend", "pitch bends") +
          " passed over: the notes play unbent");
  add(WarningKind::kPressure, passed.key_pressure,
      Plural(passed.key_pressure, "key pressure event", "key pressure events") +
          " passed over");
  add(WarningKind::kPressure, passed.channel_pressure,
      Plural(passed.channel_pressure, "channel pressure event",
             "channel pressure events") +
          " passed over");
  const std::string two_voices = TwoVoiceWarning(song, bank);
  add(WarningKind::kTwoVoices, !two_voices.empty(), two_voices);
  return warnings;
}

}  // namespace cmf2inc
