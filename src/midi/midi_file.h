#ifndef CMF2INC_MIDI_MIDI_FILE_H_
#define CMF2INC_MIDI_MIDI_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // kOtherMeta: a marker or text event that reads "loopStart" or
  // "loopEnd", in any case.
  enum LoopMark : uint8_t { kNoMark, kLoopStartMark, kLoopEndMark };
  LoopMark mark = kNoMark;
};

// Where one track's events lie in the file: from its chunk's data to the
// chunk's end.
struct MidiTrack {
  size_t start = 0;
  size_t end = 0;
};

// A Standard MIDI File, checked whole and read in place: what its header
// says and where its tracks lie in `bytes`, which must outlive it. Its
// events are read from the bytes again whenever they are needed
// (MidiTrackReader), so that no copy of them grows with the file.
struct MidiFile {
  std::span<const uint8_t> bytes;
  int format = 0;  // 0 or 1
  int ticks_per_quarter = 0;
  std::vector<MidiTrack> tracks;
  int64_t end_tick = 0;  // of the longest track
  // The first track's first sequence or track name (TitleText): the
  // song's title, where it has one.
  std::string title;
};

// Reads a Standard MIDI File of format 0 or 1 with a division in ticks per
// quarter note, and checks every event of every track. Fails with
// kExitNotConverted, saying why: another format, a SMPTE division, or a
// file that breaks the format.
Status ReadMidiFile(std::span<const uint8_t> bytes, MidiFile& file);
// The file holds on to its bytes: a temporary's would be gone.
Status ReadMidiFile(std::vector<uint8_t>&& bytes, MidiFile& file) = delete;

// The events of one track, read in order up to its end of track (or its
// chunk's end, where it has none). Offsets in messages are the file's.
class MidiTrackReader {
 public:
  MidiTrackReader(std::span<const uint8_t> bytes, const MidiTrack& track,
                  int index)
      : file_(bytes), at_(track.start), end_(track.end), track_(index) {}

  // The next event; false at the track's end, where `status` says whether
  // the track broke the format before it. The end of track is not an
  // event of its own.
  bool Next(MidiEvent& event, Status& status);
  // Where the track ends: its end of track, or its last event.
  int64_t end_tick() const { return tick_; }
  // The track's first sequence or track name, once read.
  const std::optional<std::string>& name() const { return name_; }

 private:
  Status CutShort() const;
  Status At(size_t offset, const std::string& what) const;
  std::optional<uint8_t> Byte();
  // A variable-length number of at most four bytes; fails when the track
  // ends inside it or it is longer.
  Status ReadNumber(uint32_t& value);
  std::optional<uint8_t> DataByte(Status& status);
  Status Skip(uint32_t count);
  Status ReadEvent(MidiEvent& event);
  Status ReadChannelEvent(uint8_t status, MidiEvent& event);
  Status ReadMetaEvent(MidiEvent& event);

  std::span<const uint8_t> file_;
  size_t at_;
  size_t end_;
  int track_;
  int64_t tick_ = 0;
  uint8_t running_status_ = 0;
  bool ended_ = false;
  std::optional<std::string> name_;  // the track's first
};

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_FILE_H_
