#ifndef CMF2INC_SCORE_REFERENCE_PLAYER_H_
#define CMF2INC_SCORE_REFERENCE_PLAYER_H_

// The reference player of the score code: it plays the four data blocks in
// parallel, step by step, and writes the OPL2 registers that every player
// of the project writes, in the same order (README, "Writing a player").

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/instrument.h"
#include "score/opl2.h"
#include "score/score_code.h"

namespace cmf2inc {

// The drums of the chip's rhythm mode, in the order of their records in
// PREFIXRhythm and of their bits in register BDh from the highest.
enum Drum { kBassDrum, kSnare, kTom, kCymbal, kHiHat, kDrumCount };

// A --rhythm listing's table: each drum's record and the note it is hit at.
struct RhythmTable {
  std::array<InstrumentRegisters, kDrumCount> records{};
  std::array<uint8_t, kDrumCount> notes{};
};

inline constexpr uint16_t kAllVoicesMask = (1u << kVoiceCount) - 1;

// What a player reads: the instruments and the bytes of the four data
// blocks, as an assembler makes them of a listing. The player only views
// them. An empty block is one that is done from the start (a 0 in the first
// word of its offsets line); a block whose bytes end, or end inside a code,
// before its end code ends there.
//
// The rest is what the listing's opt-in extensions add
// (docs/writing-a-player.md); a listing without them leaves the defaults.
struct PlayerInput {
  std::span<const InstrumentRegisters> instruments;
  std::array<std::span<const uint8_t>, kBlockCount> blocks;
  // Where each block goes on when the song repeats (its offsets line's
  // third word), as an index into its bytes.
  std::array<size_t, kBlockCount> restart{};
  // The step the song repeats from (PREFIXLoopStep), in a listing with a
  // loop point: each block's restart is its first code at that step.
  std::optional<int32_t> loop_step;
  // The voices the listing plays on (PREFIXVoices), bit v for voice v; a
  // player writes nothing to the others after start-up.
  uint16_t voices = kAllVoicesMask;
  // The drums of a --rhythm listing (PREFIXRhythm).
  std::optional<RhythmTable> rhythm;
};

// The steps the song lasts: the longest block's sum of waits before its
// end. Step call SongSteps(input) + 1 reports the end.
int64_t SongSteps(const PlayerInput& input);

// The steps of one repeat: the longest block's sum of waits from its
// restart to its end.
int64_t LoopSteps(const PlayerInput& input);

// The steps a player plays that repeats the song `loops` more times: step
// call PlayedSteps(input, loops) + 1 reports the end.
int64_t PlayedSteps(const PlayerInput& input, int64_t loops);

class ReferencePlayer {
 public:
  // `input` and `chip` must outlive the player. The song plays once and
  // then `loops` more times from its restart (the preview's --loops).
  ReferencePlayer(const PlayerInput& input, OplRegisters& chip,
                  int64_t loops = 0);

  // Start-up (log step 0): the chip reset, waveform selection, instrument
  // v into voice v for every voice that has one, and with a rhythm table
  // rhythm mode and the drums.
  void Start();

  // Plays the next step of every block (log step steps_played() + 1);
  // returns true once the song has ended. The step that finds every block
  // done repeats the song while loops are left, in that same step, and
  // otherwise ends it: it silences the voices the listing plays on. After
  // the end a step writes nothing.
  bool Step();

  // Stops the song where it is, or again after its end: silences the
  // voices as the end does, and ends the song. Its writes belong to the
  // step last begun. The voices
  // keep the fastest release, so playing on would not sound as the song
  // does: start a new player to play it again.
  void Stop();

  bool ended() const { return ended_; }
  int64_t steps_played() const { return steps_played_; }
  // True when no voice is keyed on.
  bool all_voices_off() const;

 private:
  struct BlockState {
    size_t position = 0;
    int wait = 0;  // steps left before the block reads on
    bool done = false;
  };

  void PlayBlocks();
  void PlayBlock(int block);
  bool AllBlocksDone() const;
  void PlayVoiceEvent(const ScoreCode& code);
  void PlayDrumHit(int drums);
  void StartDrums();
  void SetPitch(int voice, int note);
  void LoadInstrument(int instrument, int voice);
  void LoadRecord(const InstrumentRegisters& bytes, int voice);
  void LoadOperator(const InstrumentRegisters& bytes, int op, int voice);
  void KeyOff(int voice);
  void Restart();
  void End();
  void Write(int reg, uint8_t value) { chip_.Write(reg, value); }

  const PlayerInput input_;
  OplRegisters& chip_;
  // The voices of the melodic notes: `voices`, less the drums' in a
  // --rhythm listing. The end silences these and the drums' voices.
  const uint16_t melodic_voices_;
  const uint16_t played_voices_;
  int64_t loops_left_;
  std::array<BlockState, kBlockCount> blocks_{};
  std::array<uint8_t, kVoiceCount> key_block_{};      // last B0h+v value
  std::array<uint8_t, kVoiceCount> carrier_level_{};  // loaded carrier 40h
  uint8_t rhythm_ = 0;                                // last BDh value
  int64_t steps_played_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_REFERENCE_PLAYER_H_
