#include "midi/midi_warnings.h"

#include <algorithm>
#include <functional>

#include "common/number_text.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

// The bank's drum keys, as the warning of the drums it lacks names them:
// "outside 35 to 81" where they are one range.
std::string DrumKeysLeftOut(const Bank& bank) {
  int lowest = kDrumKeys;
  int highest = -1;
  int count = 0;
  for (int key = 0; key < kDrumKeys; ++key) {
    if (bank.Drum(key) == nullptr) continue;
    lowest = std::min(lowest, key);
    highest = key;
    ++count;
  }
  if (count == highest - lowest + 1) {
    return "outside " + std::to_string(lowest) + " to " +
           std::to_string(highest) + ", which the bank has no instrument for";
  }
  return "of keys the bank has no instrument for";
}

std::string ProgramList(const std::vector<int>& programs) {
  std::string list;
  for (int program : programs) {
    list += (list.empty() ? "" : ", ") + std::to_string(program);
  }
  return list;
}

// The instruments the song uses that `has` holds for, and their notes.
struct UseCount {
  int instruments = 0;
  int notes = 0;
};
UseCount CountUses(const MidiSong& song, const Bank& bank,
                   const std::function<bool(const BankInstrument&)>& has) {
  UseCount count;
  for (size_t program = 0; program < song.instruments.size(); ++program) {
    if (has(*bank.Slot(song.instruments[program]))) {
      ++count.instruments;
      count.notes += song.program_notes[program];
    }
  }
  return count;
}

// What a voice of the listing cannot carry of the instruments the song
// uses.
void AddVoiceWarnings(const MidiSong& song, const Bank& bank,
                      std::vector<Warning>& warnings) {
  // `one` and `many`: the verb and what follows, for one instrument and
  // for more.
  const auto uses = [&](WarningKind kind,
                        const std::function<bool(const BankInstrument&)>& has,
                        const std::string& one, const std::string& many) {
    const UseCount count = CountUses(song, bank, has);
    if (count.instruments == 0) return;
    warnings.emplace_back(
        kind, Plural(count.instruments, "instrument", "instruments") +
                  " of the bank that the song uses (" +
                  Plural(count.notes, "note", "notes") + ") " +
                  (count.instruments == 1 ? one : many));
  };
  const std::string two_voices =
      "have two voices; the listing plays the first alone, without the "
      "second and its fine tune";
  uses(
      WarningKind::kTwoVoices,
      [](const BankInstrument& i) {
        return i.voices == BankVoices::kTwoVoices;
      },
      two_voices, two_voices);
  uses(
      WarningKind::kOpl3,
      [](const BankInstrument& i) {
        return i.voices == BankVoices::kFourOperators;
      },
      "is of four operators, which only the OPL3 plays; the listing plays its "
      "first two alone",
      "are of four operators, which only the OPL3 plays; the listing plays "
      "their first two alone");
  uses(
      WarningKind::kOpl3,
      [](const BankInstrument& i) { return i.opl3_waveform; },
      "uses a waveform that only the OPL3 has (4 to 7); the listing gives it "
      "the nearest of the OPL2's four",
      "use a waveform that only the OPL3 has (4 to 7); the listing gives "
      "them the nearest of the OPL2's four");
}

}  // namespace

std::vector<Warning> MidiWarnings(const MidiSong& song, const Bank& bank,
                                  bool dynamics) {
  const MidiPassedOver& passed = song.passed_over;
  std::vector<Warning> warnings;
  const auto add = [&warnings](WarningKind kind, int count,
                               const std::string& text) {
    if (count > 0) warnings.emplace_back(kind, text);
  };
  add(WarningKind::kNoInstrument, passed.programs_missing,
      Plural(passed.programs_missing, "note", "notes") + " of " +
          Plural(static_cast<int>(passed.missing_programs.size()), "program",
                 "programs") +
          " that the bank has no instrument for (" +
          ProgramList(passed.missing_programs) + ") left out");
  add(WarningKind::kDrums, passed.drums_without_percussion,
      "the bank has no percussion: the song's " +
          Plural(passed.drums_without_percussion, "drum note", "drum notes") +
          " (channel 10) left out");
  add(WarningKind::kDrums, passed.drums_out_of_range,
      Plural(passed.drums_out_of_range, "drum note", "drum notes") + " " +
          DrumKeysLeftOut(bank) + ", left out");
  if (dynamics) {
    add(WarningKind::kController, passed.heard_controllers,
        Plural(passed.heard_controllers, "controller event",
               "controller events") +
            " (pan, sustain pedal and the like) passed over");
    add(WarningKind::kController, passed.level_changes_in_notes,
        Plural(passed.level_changes_in_notes, "volume or expression change",
               "volume or expression changes") +
            " while notes sound passed over: a note keeps the volume it "
            "starts with");
  } else {
    add(WarningKind::kVelocity, passed.velocities_max > passed.velocities_min,
        "velocities from " + std::to_string(passed.velocities_min) + " to " +
            std::to_string(passed.velocities_max) + " passed over: all " +
            Plural(song.notes, "note plays", "notes play") + " at one volume");
    add(WarningKind::kController,
        passed.heard_controllers + passed.level_controllers,
        Plural(passed.controllers, "controller event", "controller events") +
            " (volume, pan, sustain pedal and the like) passed over");
  }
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
  AddVoiceWarnings(song, bank, warnings);
  add(WarningKind::kCut, song.late_end >= 0,
      "the end of track at tick " + std::to_string(song.late_end) +
          " lies past the score code's limit of " +
          std::to_string(kLastScoreTick) +
          " ticks, after every note has ended: the song ends at tick " +
          std::to_string(song.end) + ", where its last note ends");
  return warnings;
}

}  // namespace cmf2inc
