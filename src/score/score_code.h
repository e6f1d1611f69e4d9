#ifndef CMF2INC_SCORE_SCORE_CODE_H_
#define CMF2INC_SCORE_SCORE_CODE_H_

#include <cstdint>

namespace cmf2inc {

// The score code: a byte code for nine voices, told apart by the high nibble
// of a code's first byte.
//   0x0v  VoiceEvent   voice v; low nibble 0 keeps the program, n loads
//                      program n-1; then the note byte, and a volume byte
//                      when the note byte has bit 7 set
//   0x9v  VoiceRelease voice v ends its note
//   0xA-C unassigned one-byte codes, passed over by readers
//   0xDn  ShortWait    n+1 steps
//   0xEn  LongWait     n*256 + next byte + 1 steps
//   0xF-  EndOfScore   (writers write 0xFF)
inline constexpr int kVoiceCount = 9;
inline constexpr int kChannelCount = 16;
inline constexpr int kBlockCount = 4;

inline constexpr int kTicksPerStep = 6;
inline constexpr int kMaxLongWaitSteps = 4096;
inline constexpr int kMaxShortWaitSteps = 16;

inline constexpr uint8_t kVoiceReleaseCode = 0x90;
inline constexpr uint8_t kShortWaitCode = 0xD0;
inline constexpr uint8_t kLongWaitCode = 0xE0;
inline constexpr uint8_t kEndOfScore = 0xFF;
inline constexpr uint8_t kNoteVolume = 0xFE;
inline constexpr uint8_t kVolumeFollows = 0x80;

// Programs 0 to 14 fit a VoiceEvent's program selector (program + 1).
inline constexpr int kLoadablePrograms = 15;

enum CodeKind : uint8_t {
  kVoiceEventLast = 0x8,
  kVoiceRelease = 0x9,
  kShortWait = 0xD,
  kLongWait = 0xE,
  kEnd = 0xF,
};

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_SCORE_CODE_H_
