#ifndef CMF2INC_CMF_VOICE_ALLOCATOR_H_
#define CMF2INC_CMF_VOICE_ALLOCATOR_H_

#include <array>
#include <cstdint>

#include "score/score_buffer.h"
#include "score/score_code.h"

namespace cmf2inc {

// Places the song's notes, which come on 16 channels, on the score's nine
// voices, and writes them as VoiceEvent and VoiceRelease codes.
class VoiceAllocator {
 public:
  // A sounding voice is "free since" this tick; songs must stay below it.
  static constexpr int32_t kBusyTime = 0x07FFFFFF;
  static constexpr uint8_t kNoNote = 255;

  explicit VoiceAllocator(ScoreBuffer& score) : score_(score) { Reset(); }

  void Reset();
  void NoteOn(int channel, uint8_t note, int32_t time);
  void NoteOff(int channel, uint8_t note, int32_t time);
  void SetChannelProgram(int channel, uint8_t program) {
    channel_program_[channel] = program;
  }

  // Notes that no VoiceEvent can carry, per channel.
  struct LeftOut {
    int unloadable_program = 0;  // program 15 or more
    int note_out_of_range = 0;   // note byte 128 or more
  };

  const std::array<uint8_t, kVoiceCount>& voice_program() const {
    return voice_program_;
  }
  const std::array<int, kVoiceCount>& notes_started() const {
    return notes_started_;
  }
  const std::array<LeftOut, kChannelCount>& left_out() const {
    return left_out_;
  }

 private:
  int ChooseVoice(uint8_t program, int32_t time) const;

  ScoreBuffer& score_;
  std::array<uint8_t, kChannelCount> channel_program_;
  std::array<uint8_t, kVoiceCount> voice_program_;
  // kNoteVolume once the voice's volume is current; a program load makes the
  // next VoiceEvent carry the volume again.
  std::array<uint8_t, kVoiceCount> voice_volume_;
  std::array<int32_t, kVoiceCount> voice_free_since_;
  // The note each channel last started on each voice, kNoNote for none;
  // kept by voice, so a take-over clears a voice's cells at once.
  std::array<std::array<uint8_t, kChannelCount>, kVoiceCount>
      voice_channel_note_;
  std::array<int, kVoiceCount> notes_started_;
  std::array<LeftOut, kChannelCount> left_out_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_VOICE_ALLOCATOR_H_
