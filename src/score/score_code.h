#ifndef CMF2INC_SCORE_SCORE_CODE_H_
#define CMF2INC_SCORE_SCORE_CODE_H_

// The score code: a byte code for nine voices, read from the first byte on.
// The high nibble of a code's first byte tells its kind:
//   0x0v  VoiceEvent   voice v; low nibble 0 keeps the program, n loads
//                      program n-1; then the note byte, and a volume byte
//                      when the note byte has bit 7 set
//   0x9v  VoiceRelease voice v ends its note
//   0xA-C unassigned one-byte codes, passed over by readers; a --rhythm
//         listing's A1h to BFh are drum hits (IsDrumHit)
//   0xDn  ShortWait    n+1 steps
//   0xEn  LongWait     n*256 + next byte + 1 steps
//   0xF-  EndOfScore   (writers write 0xFF)
// Pass 1 writes it into the score buffer; the listing's data blocks hold the
// same code, so this unit is the one place that encodes and decodes it.

#include <array>
#include <cassert>
#include <cstdint>
#include <span>

namespace cmf2inc {

inline constexpr int kVoiceCount = 9;
inline constexpr int kChannelCount = 16;
inline constexpr int kBlockCount = 4;
inline constexpr int kTicksPerStep = 6;

// What one code can carry.
inline constexpr int kLongestWait = 4096;     // steps
inline constexpr int kLoadablePrograms = 15;  // programs 0 to 14
inline constexpr int kNoteCount = 128;        // notes 0 to 127
// Pass 1 and the block rows code waits of up to 16 steps differently: pass 1
// takes the LongWait from 16 steps on (0xE0 0x0F), the rows from 17 (16 steps
// are 0xDF there).
inline constexpr int kLongestScoreShortWait = 15;
inline constexpr int kLongestRowShortWait = 16;
// A voice's "free since" tick marks a sounding voice with the tick after
// this one, so no event of a song may lie later.
inline constexpr int32_t kLastScoreTick = 0x07FFFFFE;

// The block that prints a voice, by its final program: block n prints the
// voices that end on program n, and a voice that ends on 4 or more is in no
// block (a value of kBlockCount or more). A fitted listing prints every
// voice: one that ends on 4 or more goes to block program mod 4.
inline std::array<uint8_t, kVoiceCount> VoiceBlocks(
    const std::array<uint8_t, kVoiceCount>& voice_program, bool fit) {
  std::array<uint8_t, kVoiceCount> block = voice_program;
  if (fit) {
    for (uint8_t& b : block) b %= kBlockCount;
  }
  return block;
}

inline constexpr uint8_t kKeepProgram = 0;       // the selector of no load
inline constexpr uint8_t kNoteVolume = 0xFE;     // the one volume pass 1 writes
inline constexpr uint8_t kVolumeFollows = 0x80;  // bit 7 of the note byte
inline constexpr uint8_t kEndOfScore = 0xFF;

enum class CodeKind : uint8_t {
  kVoiceEvent,
  kVoiceRelease,
  kUnassigned,
  kWait,
  kEnd,
};

// One code as it stands in the bytes, or as an encoder makes it.
struct CodeBytes {
  std::array<uint8_t, 3> bytes{};
  int length = 0;

  std::span<const uint8_t> span() const {
    return {bytes.data(), static_cast<size_t>(length)};
  }
};

// A code taken apart.
struct ScoreCode {
  CodeKind kind = CodeKind::kEnd;
  // Bytes the code takes; 0 when the bytes end before the code does.
  int length = 0;
  int voice = 0;         // kVoiceEvent, kVoiceRelease
  uint8_t selector = 0;  // kVoiceEvent: kKeepProgram, or program + 1
  uint8_t note = 0;      // kVoiceEvent: the note byte, bit 7 included
  uint8_t volume = 0;    // kVoiceEvent whose note byte has bit 7 set
  int steps = 0;         // kWait: 1 to 4096

  bool has_volume() const { return (note & kVolumeFollows) != 0; }
};

// Decodes the code that begins `bytes` (which must not be empty).
inline ScoreCode DecodeCode(std::span<const uint8_t> bytes) {
  assert(!bytes.empty());
  ScoreCode code;
  const uint8_t first = bytes[0];
  const int kind = first >> 4;
  const int low = first & 0x0F;
  if (kind < kVoiceCount) {
    code.kind = CodeKind::kVoiceEvent;
    code.voice = kind;
    code.selector = static_cast<uint8_t>(low);
    if (bytes.size() < 2) return code;
    code.note = bytes[1];
    if (code.has_volume()) {
      if (bytes.size() < 3) return code;
      code.volume = bytes[2];
      code.length = 3;
    } else {
      code.length = 2;
    }
  } else if (kind == 0x9) {
    code.kind = CodeKind::kVoiceRelease;
    code.voice = low;
    code.length = 1;
  } else if (kind < 0xD) {
    code.kind = CodeKind::kUnassigned;
    code.length = 1;
  } else if (kind == 0xD) {
    code.kind = CodeKind::kWait;
    code.steps = low + 1;
    code.length = 1;
  } else if (kind == 0xE) {
    code.kind = CodeKind::kWait;
    if (bytes.size() < 2) return code;
    code.steps = low * 256 + bytes[1] + 1;
    code.length = 2;
  } else {
    code.kind = CodeKind::kEnd;
    code.length = 1;
  }
  return code;
}

// A voice starts `note` (0 to 127), loading program `selector` - 1 first
// unless the selector is kKeepProgram; with a volume, bit 7 of the note byte
// is set and the volume byte follows.
inline CodeBytes EncodeVoiceEvent(int voice, uint8_t selector, uint8_t note,
                                  bool with_volume, uint8_t volume) {
  assert(voice >= 0 && voice < kVoiceCount);
  assert(selector <= kLoadablePrograms && note < kNoteCount);
  // Each code is made whole in one expression (here and below): written
  // byte by byte into a zeroed code, GCC copies it on as a word that it
  // then reads back across the byte stores, which stalls.
  const auto first = static_cast<uint8_t>(voice << 4 | selector);
  if (with_volume) {
    return CodeBytes{
        {first, static_cast<uint8_t>(note | kVolumeFollows), volume}, 3};
  }
  return CodeBytes{{first, note, 0}, 2};
}

// The selector that loads `program` (0 to 14).
inline uint8_t LoadSelector(int program) {
  assert(program >= 0 && program < kLoadablePrograms);
  return static_cast<uint8_t>(program + 1);
}

inline uint8_t EncodeVoiceRelease(int voice) {
  assert(voice >= 0 && voice < kVoiceCount);
  return static_cast<uint8_t>(0x90 + voice);
}

// A drum hit: A0h + m, m (01h to 1Fh) the drums hit in the step as the bits
// of the chip's register BDh hold them. Readers that know no drums pass over
// it as one unassigned byte, so the rest of the score stays in step.
inline constexpr uint8_t kDrumHitBase = 0xA0;
inline constexpr uint8_t kAllDrums = 0x1F;
// In rhythm mode the chip plays the drums on voices 6 to 8, so the score's
// notes take voices 0 to 5.
inline constexpr int kFirstDrumVoice = 6;
inline constexpr uint16_t kMelodicVoicesOfRhythmMode =
    (1u << kFirstDrumVoice) - 1;

// Drum d's bit in a hit and in BDh, d in the order of the drums' records:
// bass drum 10h, snare 08h, tom 04h, cymbal 02h, hi-hat 01h.
inline constexpr uint8_t DrumBit(int drum) {
  return static_cast<uint8_t>(0x10 >> drum);
}

inline constexpr bool IsDrumHit(uint8_t code) {
  return code > kDrumHitBase && code <= kDrumHitBase + kAllDrums;
}

inline uint8_t EncodeDrumHit(uint8_t drums) {
  assert(drums != 0 && drums <= kAllDrums);
  return static_cast<uint8_t>(kDrumHitBase + drums);
}

// A wait of 1 to 4096 steps, as a ShortWait when it is at most
// `longest_short_wait` steps; the two writers below differ only there.
inline CodeBytes EncodeWait(int steps, int longest_short_wait) {
  assert(steps >= 1 && steps <= kLongestWait);
  const int n = steps - 1;
  if (steps <= longest_short_wait) {
    return CodeBytes{{static_cast<uint8_t>(0xD0 + n), 0, 0}, 1};
  }
  return CodeBytes{{static_cast<uint8_t>(0xE0 + (n >> 8)),
                    static_cast<uint8_t>(n & 0xFF), 0},
                   2};
}

// A wait as pass 1 codes it: a ShortWait up to 15 steps.
inline CodeBytes EncodeScoreWait(int steps) {
  return EncodeWait(steps, kLongestScoreShortWait);
}

// A wait as the block rows code it: a ShortWait up to 16 steps.
inline CodeBytes EncodeRowWait(int steps) {
  return EncodeWait(steps, kLongestRowShortWait);
}

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_SCORE_CODE_H_
