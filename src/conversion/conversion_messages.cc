#include "conversion/conversion_messages.h"

#include <algorithm>
#include <bitset>

#include "cmf/channel_names.h"
#include "cmf/song_drums.h"
#include "common/number_text.h"
#include "common/printable_name.h"
#include "score/score_buffer.h"

namespace cmf2inc {
namespace {

// What a status the score code has no use for stands for.
std::string_view EventKind(int status) {
  if (status < 0x80) return "data before any status byte";
  switch (status >> 4) {
    case 0xA: return "key pressure";
    case 0xE: return "pitch bend";
    default: break;
  }
  if (status == 0xF0 || status == 0xF7) return "system exclusive";
  return "system message";
}

// The hints of the default's losses and stops: what --fit does instead.
std::string KeepHint(int64_t notes) {
  return "; --fit can put " + Plural(notes, "such note", "such notes") +
         " in the listing";
}
constexpr const char* kPassOverHint = "; --fit passes over such events";
constexpr const char* kCutHint = "; --fit cuts the song there instead";

bool FitPassesOver(int status) {
  const int kind = status >> 4;
  return status >= 0x80 &&
         (kind == 0xA || kind == 0xE || status == 0xF0 || status == 0xF7);
}

std::string Seconds(int64_t steps, int ticks_per_second) {
  if (ticks_per_second <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, " (%.2f s)",
                static_cast<double>(steps) * kTicksPerStep / ticks_per_second);
  return text;
}

// "1", "1 and 4", "1, 4 and 9".
std::string NumberList(const std::vector<int>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// The notes of a fitted listing on programs the song has no record for,
// which play the record a CMF player gives them.
void AddBorrowedWarnings(const ConversionResult& result, int drum_channel,
                         std::vector<Warning>& warnings) {
  const FitChanges& fit = result.fit;
  for (int channel = 0; channel < kChannelCount; ++channel) {
    if (fit.borrowed_notes[channel] == 0) continue;
    std::vector<int> programs;
    std::bitset<256> lent;
    for (int p = 0; p < 256; ++p) {
      if (!fit.borrowed_programs[channel].test(p)) continue;
      programs.push_back(p);
      lent.set(p % fit.record_count);
    }
    std::vector<int> records;
    for (int r = 0; r < 256; ++r) {
      if (lent.test(r)) records.push_back(r);
    }
    const bool one = fit.borrowed_notes[channel] == 1;
    warnings.emplace_back(
        WarningKind::kNoRecord,
        ChannelName(channel, drum_channel) + ": " +
            Plural(fit.borrowed_notes[channel], "note", "notes") + " on " +
            (programs.size() == 1 ? "program " : "programs ") +
            NumberList(programs) + ", which the song has no record for, " +
            (one ? "plays " : "play ") +
            (records.size() == 1 ? "record " : "records ") +
            NumberList(records) + ": the program modulo the song's " +
            Plural(fit.record_count, "record", "records") +
            ", as a CMF player plays it" +
            (fit.bank_lent
                 ? std::string(" (the bank has no instrument for ") +
                       (one ? "it)" : "them)")
                 : std::string("; --bank=FILE gives ") + (one ? "it" : "them") +
                       " a bank's General MIDI instrument"));
  }
}

// What a fitted listing passed over, cut off or left out for the song as a
// whole.
void AddFitWarnings(const ConversionResult& result,
                    std::vector<Warning>& warnings) {
  const FitChanges& fit = result.fit;
  struct PassedOver {
    WarningKind kind;
    int64_t count;
    const char* one;
    const char* many;
  };
  for (const PassedOver& passed : {
           PassedOver{WarningKind::kPitchBend, fit.pitch_bends, "pitch bend",
                      "pitch bends"},
           PassedOver{WarningKind::kPressure, fit.key_pressure,
                      "key pressure event", "key pressure events"},
           PassedOver{WarningKind::kSystemExclusive, fit.system_exclusive,
                      "system exclusive event", "system exclusive events"},
       }) {
    if (passed.count > 0) {
      warnings.emplace_back(passed.kind,
                            Plural(passed.count, passed.one, passed.many) +
                                " passed over: the score code cannot carry "
                                "them");
    }
  }
  int64_t drums = 0;
  for (const NotesByFate& left_out : result.left_out) {
    drums += left_out[NoteFate::kLeftOutDrum];
  }
  if (drums > 0) {
    const int64_t keeps = fit.drums_rhythm_keeps;
    warnings.emplace_back(
        WarningKind::kDrums,
        Plural(drums, "drum note", "drum notes") +
            " of rhythm mode (channels 12 to 16) left out: a listing has "
            "drums only with --rhythm, which " +
            (keeps > 0
                 ? "keeps " + std::to_string(keeps) +
                       " of them and needs a player of the chip's rhythm mode "
                       "(cmf2inc's own players are; see "
                       "docs/writing-a-player.md)"
                 : std::string("would keep none: the song has no "
                               "instrument records")));
  }
  if (fit.cut) {
    const std::string why =
        fit.cut_for_time ? "an event at tick " + std::to_string(fit.cut_tick) +
                               " lies past the score code's limit of " +
                               std::to_string(kLastScoreTick) + " ticks"
                         : "its score would pass the limit of " +
                               std::to_string(ScoreBuffer::kCapacity) +
                               " bytes at tick " + std::to_string(fit.cut_tick);
    warnings.emplace_back(
        WarningKind::kCut,
        "the song is cut at step " + std::to_string(fit.cut_step) +
            Seconds(fit.cut_step, fit.ticks_per_second) + ": " + why + "; " +
            Plural(fit.notes_cut_off, "note", "notes") +
            " from there on left out");
  }
}

// What --rhythm made of the drums: nothing, when the song has none; else the
// drum notes not hit as they are in the song.
// A MIDI song's drums are its drum channel's notes, by kind; a CMF song's
// drum channels are one a drum.
void AddRhythmWarnings(const RhythmChanges& drums, int drum_channel,
                       std::vector<Warning>& warnings) {
  if (!drums.drums) {
    warnings.emplace_back(
        WarningKind::kDrums,
        "--rhythm changes nothing: the song plays no drums, none of rhythm "
        "mode (controller 67h, channels 12 to 16) nor on a MIDI song's "
        "channel 10; the listing is --fit's");
    return;
  }
  for (int d = 0; d < kDrumCount; ++d) {
    const std::string channel =
        drum_channel == kNoDrumChannel
            ? ChannelName(kFirstDrumChannel + d, kNoDrumChannel) + " (the " +
                  std::string(DrumName(d)) + "): "
            : ChannelName(drum_channel, drum_channel) + ", the " +
                  std::string(DrumName(d)) + ": ";
    const std::string note = std::to_string(drums.notes[d]);
    if (drums.records[d] >= 0 && drums.records[d] != drums.programs[d]) {
      warnings.emplace_back(
          WarningKind::kNoRecord,
          channel + "program " + std::to_string(drums.programs[d]) +
              ", its program at its first drum note, has no record in the "
              "song: the drum plays record " +
              std::to_string(drums.records[d]) +
              ", the program modulo the song's " +
              Plural(drums.record_count, "record", "records") +
              ", as a CMF player plays it");
    }
    if (drums.off_pitch[d] > 0) {
      warnings.emplace_back(
          WarningKind::kDrums,
          channel + Plural(drums.off_pitch[d], "drum note", "drum notes") +
              " on another note than its most used, " + note + ", hit at " +
              note + ": a drum has one pitch");
    }
    if (drums.other_program[d] > 0) {
      const std::string other =
          drum_channel == kNoDrumChannel
              ? " on another program than " +
                    std::to_string(drums.programs[d]) +
                    ", its program at its first drum note,"
              : " of another instrument of the bank than its first note's,";
      warnings.emplace_back(
          WarningKind::kDrums,
          channel + Plural(drums.other_program[d], "drum note", "drum notes") +
              other + " hit with that one's record: a drum has one record");
    }
  }
}

// The labels whose offsets pass 16 bits when the data is assembled from
// origin 0.
std::string SegmentWarning(const ListingFigures& figures,
                           const SymbolNames& symbols) {
  std::vector<std::string> past;
  const auto add = [&past](const std::string& name, size_t offset) {
    if (offset >= ListingFigures::kSegmentBytes) {
      past.push_back(name + " (" + std::to_string(offset) + ")");
    }
  };
  for (int block = 0; block < kBlockCount; ++block) {
    add(symbols.data[block], figures.BlockStart(block));
  }
  add(symbols.offsets, figures.OffsetsTableStart());
  std::string labels;
  for (size_t i = 0; i < past.size(); ++i) {
    if (i > 0) labels += i + 1 == past.size() ? " and " : ", ";
    labels += past[i];
  }
  std::string text =
      "the listing's data (instruments, blocks and offsets "
      "table) takes " +
      std::to_string(figures.DataEnd()) +
      " bytes, more than one 64 KiB segment: ";
  if (labels.empty()) {
    return text + "the end of " + symbols.offsets + " lies past offset 65535";
  }
  return text + "the offsets of " + labels + " do not fit 16 bits";
}

}  // namespace

std::string UnhandledEventLines(const ConversionResult& result) {
  return "ORROR. Comando: " + std::to_string(result.status) + "\r\n" +
         "Offset: " + std::to_string(result.offset) + "\r\n" +
         "Time: " + std::to_string(result.tick) + "\r\n" +
         "Delta: " + std::to_string(result.step_count) + "\r\n";
}

std::string StopReason(const ConversionResult& result) {
  switch (result.outcome) {
    case ConversionResult::kNotASong:
      return "not a CMF song nor a MIDI file (it begins with neither "
             "\"CTMF\" nor \"MThd\")";
    case ConversionResult::kUnhandledEvent:
      return "unhandled event 0x" +
             HexDigits(static_cast<uint8_t>(result.status)) + " (" +
             std::string(EventKind(result.status)) + ") at offset " +
             std::to_string(result.offset) + ", tick " +
             std::to_string(result.tick) +
             (FitPassesOver(result.status) ? kPassOverHint : "");
    case ConversionResult::kTimeLimit:
      return "song too long: the event at offset " +
             std::to_string(result.offset) + " lies at tick " +
             std::to_string(result.tick) + ", past the score code's limit of " +
             std::to_string(kLastScoreTick) + " ticks" + kCutHint;
    case ConversionResult::kLoopPastEnd:
      if (result.loop_step < 0) {
        return "the loop point is a time in seconds, and the song's clock is "
               "0 ticks a second, so it lies at no step; give it as step:N";
      }
      return "the loop point, step " + std::to_string(result.loop_step) +
             Seconds(result.loop_step, result.fit.ticks_per_second) +
             ", is not before the song's end at step " +
             std::to_string(result.end_step) +
             Seconds(result.end_step, result.fit.ticks_per_second);
    case ConversionResult::kScoreFull:
      return "song too long: its score passes the limit of " +
             std::to_string(ScoreBuffer::kCapacity) + " bytes at tick " +
             std::to_string(result.tick) + " (offset " +
             std::to_string(result.offset) + ")" + kCutHint;
    default: break;
  }
  return "";
}

std::vector<Warning> Warnings(const ConversionResult& result,
                              const ListingFigures& figures,
                              const SymbolNames& symbols, int drum_channel) {
  std::vector<Warning> warnings;
  if (result.ended_inside_header) {
    warnings.emplace_back(
        WarningKind::kShortFile,
        "the file ends inside the header or the instrument table; the "
        "missing bytes were taken as zeros");
  }
  if (result.ended_inside_event) {
    warnings.emplace_back(
        WarningKind::kShortFile,
        "the file ends inside an event; the missing bytes were taken as "
        "zeros");
  }
  // The last warning that --fit would take back gets the hint.
  size_t hint_at = std::string::npos;
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    const int notes = result.notes_started[voice];
    const int program = result.voice_program[voice];
    if (notes > 0 && result.voice_block[voice] >= kBlockCount) {
      hint_at = warnings.size();
      warnings.emplace_back(
          WarningKind::kNoBlock,
          "voice " + std::to_string(voice) + " ends on program " +
              std::to_string(program) + ", so its " +
              Plural(notes, "note is", "notes are") + " in no data block");
    }
  }
  for (int channel = 0; channel < kChannelCount; ++channel) {
    const NotesByFate& left_out = result.left_out[channel];
    std::string reasons;
    WarningKinds kinds = 0;
    const auto add = [&reasons, &kinds](WarningKind kind, int64_t count,
                                        std::string_view why) {
      if (count == 0) return;
      if (!reasons.empty()) reasons += "; ";
      reasons += std::to_string(count) + " " + std::string(why);
      kinds |= KindBit(kind);
    };
    add(WarningKind::kProgram, left_out[NoteFate::kLeftOutProgram],
        result.fitted
            ? "on a program past the 15 with the most notes, of the " +
                  std::to_string(result.fit.programs_used) + " its notes use"
            : "on a program of 15 or more, which no voice can load");
    add(WarningKind::kNoRecord, left_out[NoteFate::kLeftOutNoRecord],
        "on a program that has no record in the song, which has none to "
        "give it");
    add(WarningKind::kHighNote, left_out[NoteFate::kLeftOutNote],
        "with a note number of 128 or more");
    if (reasons.empty()) continue;
    if (!result.fitted && left_out[NoteFate::kLeftOutProgram] > 0) {
      hint_at = warnings.size();
    }
    const int64_t total = left_out[NoteFate::kLeftOutProgram] +
                          left_out[NoteFate::kLeftOutNote] +
                          left_out[NoteFate::kLeftOutNoRecord];
    warnings.emplace_back(kinds, ChannelName(channel, drum_channel) + ": " +
                                     Plural(total, "note", "notes") +
                                     " left out (" + reasons + ")");
  }
  if (hint_at != std::string::npos && !result.fitted && result.fit_keeps > 0) {
    warnings[hint_at].text += KeepHint(result.fit_keeps);
  }
  if (result.fitted) {
    AddBorrowedWarnings(result, drum_channel, warnings);
    AddFitWarnings(result, warnings);
  }
  if (result.rhythm) AddRhythmWarnings(result.drums, drum_channel, warnings);
  if (!figures.FitsOneSegment()) {
    warnings.emplace_back(WarningKind::kSegment,
                          SegmentWarning(figures, symbols));
  }
  return warnings;
}

std::string UnusedBankNote(const ConversionResult& result) {
  if (!result.fitted) {
    return "--bank is not used: a CMF song plays its own records (with "
           "--fit, the bank gives the programs it has no record for)";
  }
  if (result.fit.lent_records > 0) return "";
  return "--bank is not used: no note of the listing plays one of its "
         "instruments (it gives only the programs the song has no record "
         "for)";
}

std::string PlayedSummary(const NotesPlayed& notes) {
  const NotesByFate& fates = notes.fates;
  struct Loss {
    int64_t count;
    std::string_view one, many;  // after the count
  };
  const std::string_view program =
      notes.fitted ? "on a program past the 15 with the most notes"
                   : "on a program of 15 or more";
  std::vector<Loss> losses = {
      {fates[NoteFate::kLeftOutProgram], program, program},
      {fates[NoteFate::kLeftOutNote], "with a note number of 128 or more",
       "with a note number of 128 or more"},
      {fates[NoteFate::kInNoBlock], "in no data block", "in no data block"},
      {fates[NoteFate::kReplacedInItsStep],
       "replaced by a later note of the same voice and step",
       "replaced by a later note of the same voice and step"},
      {fates[NoteFate::kLeftOutNoRecord],
       "on a program without a record in the song",
       "on a program without a record in the song"},
      {fates[NoteFate::kLeftOutDrum], "drum note of rhythm mode",
       "drum notes of rhythm mode"},
      {fates[NoteFate::kLeftOutCut], "after the song's cut",
       "after the song's cut"},
      {notes.without_instrument, "without an instrument in the bank",
       "without an instrument in the bank"},
  };
  std::stable_sort(
      losses.begin(), losses.end(),
      [](const Loss& a, const Loss& b) { return a.count > b.count; });
  const int64_t played = fates[NoteFate::kPlayed] + fates[NoteFate::kCutShort];
  int64_t lost = 0;
  std::string reasons;
  for (const Loss& loss : losses) {
    if (loss.count == 0) continue;
    lost += loss.count;
    reasons +=
        (reasons.empty() ? "" : ", ") + Plural(loss.count, loss.one, loss.many);
  }
  const int64_t all = played + lost;
  std::string text = "the listing plays " + std::to_string(played) + " of " +
                     Plural(all, "note", "notes");
  if (all > 0) text += " (" + std::to_string(played * 100 / all) + " %)";
  if (lost > 0) text += "; " + std::to_string(lost) + " left out: " + reasons;
  if (const int64_t cut_short = fates[NoteFate::kCutShort]; cut_short > 0) {
    text += "; " + std::to_string(cut_short) +
            " of those played cut short by a take-over";
  }
  return text;
}

}  // namespace cmf2inc
