#ifndef CMF2INC_SCORE_REFERENCE_PLAYER_H_
#define CMF2INC_SCORE_REFERENCE_PLAYER_H_

// The reference player of the score code: it plays the four data blocks in
// parallel, step by step, and writes the OPL2 registers that every player
// of the project writes, in the same order (README, "Writing a player").

#include <array>
#include <cstdint>
#include <span>

#include "common/instrument.h"
#include "score/opl2.h"
#include "score/score_code.h"

namespace cmf2inc {

// What a player reads: the instruments and the bytes of the four data
// blocks, as an assembler makes them of a listing. The player only views
// them. An empty block is one that is done from the start (a 0 in the first
// word of its offsets line); a block whose bytes end, or end inside a code,
// before its end code ends there.
struct PlayerInput {
  std::span<const InstrumentRegisters> instruments;
  std::array<std::span<const uint8_t>, kBlockCount> blocks;
};

// The steps the song lasts: the longest block's sum of waits before its
// end. Step call SongSteps(input) + 1 reports the end.
int64_t SongSteps(const PlayerInput& input);

class ReferencePlayer {
 public:
  // `input` and `chip` must outlive the player.
  ReferencePlayer(const PlayerInput& input, OplRegisters& chip);

  // Start-up (log step 0): the chip reset, waveform selection, and
  // instrument v into voice v for every voice that has one.
  void Start();

  // Plays the next step of every block (log step steps_played() + 1);
  // returns true once the song has ended. The step that ends it silences
  // every voice; after it a step writes nothing.
  bool Step();

  // Stops the song where it is: silences every voice, as the end does. Its
  // writes belong to the step last begun. The voices keep the fastest
  // release, so playing on would not sound as the song does: start a new
  // player to play it again.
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

  void PlayBlock(int block);
  void PlayVoiceEvent(const ScoreCode& code);
  void LoadInstrument(int instrument, int voice);
  void KeyOff(int voice);
  void SilenceEveryVoice();
  void Write(int reg, uint8_t value) { chip_.Write(reg, value); }

  const PlayerInput input_;
  OplRegisters& chip_;
  std::array<BlockState, kBlockCount> blocks_{};
  std::array<uint8_t, kVoiceCount> key_block_{};      // last B0h+v value
  std::array<uint8_t, kVoiceCount> carrier_level_{};  // loaded carrier 40h
  int64_t steps_played_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_REFERENCE_PLAYER_H_
