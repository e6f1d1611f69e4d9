#include "cmf/program_numbers.h"

#include <algorithm>
#include <cassert>

#include "cmf/event_reader.h"
#include "score/score_code.h"

namespace cmf2inc {

InstrumentRegisters InstrumentSources::RecordOf(
    int source, std::span<const InstrumentRegisters> records) const {
  assert(source >= 0 && source < kCount);
  if (source < kLentProgram) return records[source];
  if (source < kLentDrum) return *lent->melodic[source - kLentProgram];
  return lent->drums[source - kLentDrum]->registers;
}

std::string InstrumentSources::Origin(int source) const {
  if (source < kLentProgram)
    return "the song's record " + std::to_string(source);
  if (source < kLentDrum) {
    return "the bank's program " + std::to_string(source - kLentProgram);
  }
  return "the bank's drum of key " + std::to_string(source - kLentDrum);
}

ProgramNumbers NumberPrograms(InputStream& input,
                              const InstrumentSources& sources) {
  struct Use {
    int notes = 0;
    int first = 0;  // the index of its first note
  };
  std::array<Use, InstrumentSources::kCount> uses{};
  std::array<uint8_t, kChannelCount> channel_program;
  for (int c = 0; c < kChannelCount; ++c) {
    channel_program[c] = static_cast<uint8_t>(c);
  }

  EventReader reader(input, /*pass_over_more=*/true);
  int index = 0;  // of the event
  reader.Read([&](const CmfEvent& event) {
    if (event.kind == CmfEvent::kProgramChange) {
      channel_program[event.channel()] = event.number;
    } else if (event.kind == CmfEvent::kNoteOn) {
      const int source = sources.Of(
          event.channel(), channel_program[event.channel()], event.number);
      if (event.number < kNoteCount && source != InstrumentSources::kNone &&
          !(reader.rhythm_mode() && IsDrumChannel(event.channel())) &&
          uses[source].notes++ == 0) {
        uses[source].first = index;
      }
    }
    ++index;
    return true;  // to the end, or an event that stops the run
  });

  std::vector<int> used;
  for (int p = 0; p < InstrumentSources::kCount; ++p) {
    if (uses[p].notes > 0) used.push_back(p);
  }
  std::sort(used.begin(), used.end(), [&uses](int a, int b) {
    if (uses[a].notes != uses[b].notes) return uses[a].notes > uses[b].notes;
    return uses[a].first < uses[b].first;
  });

  ProgramNumbers numbers;
  numbers.score_program.fill(ProgramNumbers::kNotKept);
  numbers.programs_used = static_cast<int>(used.size());
  if (used.size() > kLoadablePrograms) used.resize(kLoadablePrograms);
  numbers.kept = used;
  for (size_t n = 0; n < used.size(); ++n) {
    numbers.score_program[used[n]] = static_cast<uint8_t>(n);
  }
  assert(numbers.kept.size() <= static_cast<size_t>(kLoadablePrograms));
  return numbers;
}

}  // namespace cmf2inc
