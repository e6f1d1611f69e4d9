#ifndef CMF2INC_TOOLS_MIDI_SONG_WRITER_H_
#define CMF2INC_TOOLS_MIDI_SONG_WRITER_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cmf2inc {

// Builds Standard MIDI Files: a header chunk and track chunks, each track's
// events led by their delta times. Running status is used where asked.
class MidiSongWriter {
 public:
  explicit MidiSongWriter(int format = 1, int ticks_per_quarter = 96)
      : format_(format), division_(ticks_per_quarter) {}

  // Starts the next track; the events below go into it.
  MidiSongWriter& Track();
  // Leaves the status byte out of the following channel events whose status
  // equals the one before.
  MidiSongWriter& RunningStatus(bool on);

  MidiSongWriter& NoteOn(uint32_t delta, int channel, int note,
                         int velocity = 100);
  MidiSongWriter& NoteOff(uint32_t delta, int channel, int note);
  MidiSongWriter& Program(uint32_t delta, int channel, int program);
  MidiSongWriter& Controller(uint32_t delta, int channel, int number,
                             int value);
  MidiSongWriter& PitchBend(uint32_t delta, int channel, int value);
  MidiSongWriter& Tempo(uint32_t delta, uint32_t microseconds_a_quarter);
  MidiSongWriter& Text(uint32_t delta);
  // A meta event of `type` holding `text`: 1 a text, 6 a marker.
  MidiSongWriter& Meta(uint32_t delta, uint8_t type, const std::string& text);
  MidiSongWriter& SystemExclusive(uint32_t delta);
  // Ends the track with its end-of-track event.
  MidiSongWriter& EndOfTrack(uint32_t delta);
  // Any bytes, for broken files.
  MidiSongWriter& Raw(std::initializer_list<uint8_t> bytes);

  // The file; `division` overrides the ticks per quarter note (a SMPTE
  // division, 0).
  std::vector<uint8_t> Bytes() const;
  MidiSongWriter& Division(uint16_t division) {
    division_ = division;
    return *this;
  }

 private:
  void ChannelEvent(uint32_t delta, uint8_t status,
                    std::initializer_list<uint8_t> data);
  std::vector<uint8_t>& events() { return tracks_.back(); }

  int format_;
  uint16_t division_;
  bool running_status_ = false;
  uint8_t last_status_ = 0;
  std::vector<std::vector<uint8_t>> tracks_;
};

// A GENMIDI lump of 175 instruments, to be set up before Bytes().
class BankWriter {
 public:
  // The first voice's 16 bytes, in the lump's order.
  struct Voice {
    std::array<uint8_t, 14> registers{};  // 20h ... carrier level, unused
    int16_t base_note_offset = 0;
  };
  struct Instrument {
    uint16_t flags = 0;  // 1: fixed pitch, 4: two voices
    uint8_t fine_tune = 128;
    uint8_t fixed_note = 0;
    Voice first;
    Voice second;
  };

  // Every instrument i gets registers of its own, made from i, so that a
  // record tells which instrument it came from.
  BankWriter();

  Instrument& operator[](int index) { return instruments_[index]; }
  std::vector<uint8_t> Lump() const;
  // A WAD file ("IWAD" or "PWAD") that holds `lump` as GENMIDI among two
  // other lumps.
  static std::vector<uint8_t> Wad(const std::vector<uint8_t>& lump,
                                  const char* kind = "IWAD");

 private:
  std::array<Instrument, 175> instruments_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_TOOLS_MIDI_SONG_WRITER_H_
