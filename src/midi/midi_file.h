#ifndef CMF2INC_MIDI_MIDI_FILE_H_
#define CMF2INC_MIDI_MIDI_FILE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace cmf2inc {

inline constexpr std::string_view kMidiSignature = "MThd";
inline constexpr int kMidiChannels = 16;
inline constexpr int kPercussionChannel = 9;       // MIDI channel 10
inline constexpr uint32_t kDefaultTempo = 500000;  // us a quarter note

// One event of a track, as far as the conversion tells kinds apart.
struct MidiEvent {
  enum Kind : uint8_t {
    kNoteOff,  // a note on of velocity 0 included
    kNoteOn,
    kKeyPressure,
    kController,
    kProgram,
    kChannelPressure,
    kPitchBend,
    kSystemExclusive,
    kTempo,
    kEndOfTrack,
    kOtherMeta,
  };
  int64_t tick = 0;  // from the start of its track
  int track = 0;
  Kind kind = kOtherMeta;
  uint8_t channel = 0;
  uint8_t key = 0;     // note, controller or program number
  uint8_t value = 0;   // velocity, controller value
  uint16_t bend = 0;   // kPitchBend: 0 to 16383, 8192 the centre
  uint32_t tempo = 0;  // kTempo: microseconds a quarter note
};

struct MidiFile {
  int format = 0;  // 0 or 1
  int ticks_per_quarter = 0;
  std::vector<MidiEvent> events;  // track by track, each in its order
  int64_t end_tick = 0;           // of the longest track
  // The first track's first sequence or track name (TitleText): the
  // song's title, where it has one.
  std::string title;
};

// Reads a Standard MIDI File of format 0 or 1 with a division in ticks per
// quarter note. Fails with kExitNotConverted, saying why: another format, a
// SMPTE division, or a file that breaks the format.
Status ReadMidiFile(std::span<const uint8_t> bytes, MidiFile& file);

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_FILE_H_
