/*
 * Turns a ConversionResult into the text a user reads: the reason a song was refused, or the
 * warnings about a finished one. The functions only build strings from the counters and positions
 * in the result; printing is left to the caller. Warnings come in a fixed order: truncated input,
 * then voices, then channels.
 */
#include "driver/run_report.h"

#include "common/printable_name.h"
#include "score/score_buffer.h"

namespace cmf2inc {
namespace {

// Only a count of exactly 1 takes the singular: 1 gives "1 note", 0 gives "0 notes".
std::string Plural(int count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

// Only the file name is made printable; the reason goes out as it is, so it must not carry raw
// input.
std::string Message(std::string_view file, std::string_view reason) {
  return "cmf2inc: " + PrintableName(file) + ": " + std::string(reason) + "\n";
}

std::string UnhandledEventLines(const ConversionResult& result) {
  return "ORROR. Comando: " + std::to_string(result.status) + "\r\n" +
         "Offset: " + std::to_string(result.offset) + "\r\n" +
         "Time: " + std::to_string(result.tick) + "\r\n" +
         "Delta: " + std::to_string(result.step_count) + "\r\n";
}

std::string TooLongReason(const ConversionResult& result) {
  if (result.outcome == ConversionResult::kTimeLimit) {
    return "song too long: the event at offset " +
           std::to_string(result.offset) + " lies at tick " +
           std::to_string(result.tick) + ", past the score code's limit of " +
           std::to_string(kLastScoreTick) + " ticks";
  }
  // Any outcome but kTimeLimit ends here, so a caller passing another one would blame the score's
  // size.
  return "song too long: its score passes the limit of " +
         std::to_string(ScoreBuffer::kCapacity) + " bytes at tick " +
         std::to_string(result.tick) + " (offset " +
         std::to_string(result.offset) + ")";
}

std::vector<std::string> Warnings(const ConversionResult& result) {
  std::vector<std::string> warnings;
  if (result.ended_inside_header) {
    warnings.push_back(
        "warning: the file ends inside the header or the instrument table; "
        "the missing bytes were taken as zeros");
  }
  if (result.ended_inside_event) {
    warnings.push_back(
        "warning: the file ends inside an event; the missing bytes were "
        "taken as zeros");
  }
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    const int notes = result.notes_started[voice];
    const int program = result.voice_program[voice];
    // Only the program a voice ends on is compared, yet the count covers the notes it started
    // under earlier programs too. A voice without notes loses nothing and is skipped.
    if (notes > 0 && program >= kBlockCount) {
      warnings.push_back("warning: voice " + std::to_string(voice) +
                         " ends on program " + std::to_string(program) +
                         ", so its " + Plural(notes, "note is", "notes are") +
                         " in no data block");
    }
  }
  for (int channel = 0; channel < kChannelCount; ++channel) {
    const LeftOutNotes& left_out = result.left_out[channel];
    std::string reasons;
    if (left_out.unloadable_program > 0) {
      reasons += std::to_string(left_out.unloadable_program) +
                 " on a program of 15 or more, which no voice can load";
    }
    if (left_out.note_out_of_range > 0) {
      if (!reasons.empty()) reasons += "; ";
      reasons += std::to_string(left_out.note_out_of_range) +
                 " with a note number of 128 or more";
    }
    if (reasons.empty()) continue;
    // With 2 notes on such programs and 1 out of range, the warning says "3 notes left out" and
    // lists both reasons, parted by a semicolon. The sum holds only if a note is counted under one
    // reason.
    const int total = left_out.unloadable_program + left_out.note_out_of_range;
    warnings.push_back("warning: channel " + std::to_string(channel) + ": " +
                       Plural(total, "note", "notes") + " left out (" +
                       reasons + ")");
  }
  return warnings;
}

}  // namespace cmf2inc
