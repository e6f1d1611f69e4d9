/* cmfplay.h: plays a cmf2inc listing on an OPL2 (or an OPL3 in its OPL2
   mode), one step of the score a call. Portable C89 (and C++): no memory
   allocation, no global state, and the chip reached only through the
   caller's write function.

     struct cmf_player player;
     cmf_player_init(&player, CMF_Offsets, CMF_Instruments,
                     CMF_NInstruments, write_register, context);
     ... call cmf_player_step(&player) CMF_TicksPerSecond / 6 times a
     second until it returns nonzero, or cmf_player_stop(&player) to end
     early.

   Each write is the one of the project's reference player, in its order:
   see docs/writing-a-player.md. The functions are not reentrant for one
   player: a step must not interrupt another call on the same player. */
#ifndef CMFPLAY_H
#define CMFPLAY_H

/* The same definition as in a C listing (cmf2inc -s c) and its header. */
#ifndef CMF2INC_BLOCK_DEFINED
#define CMF2INC_BLOCK_DEFINED
/* A block's row of an offsets table: in use (1) or done from the
   start (0), where it starts, and where a player that repeats the
   song restarts it. */
struct cmf2inc_block {
  unsigned short in_use;
  const unsigned char* start;
  const unsigned char* restart;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `value` (00h to FFh) to the chip's register `reg` (01h to F5h),
   with whatever delays the chip needs; `context` is the caller's, as given
   to cmf_player_init. */
typedef void cmf_write_function(void* context, unsigned reg, unsigned value);

/* The player's state, kept by the caller (on the stack, in a static
   variable, in a game's own state). Its members are the player's own: use
   the functions below. */
struct cmf_player {
  cmf_write_function* write;
  void* context;
  const struct cmf2inc_block* offsets;
  const unsigned char (*instruments)[11];
  unsigned instrument_count;
  const unsigned char* position[4]; /* where each block reads on */
  unsigned wait[4];                 /* steps left before it does */
  unsigned char done[4];            /* nonzero once the block has ended */
  unsigned char key_block[9];       /* per voice, the last B0h+v value */
  unsigned char carrier_level[9];   /* per voice, the loaded carrier 40h */
  unsigned char ended;              /* nonzero once the song has ended */
};

/* Start-up: resets the chip (00h into 01h to F5h, then 20h into 01h),
   loads instrument v into voice v for every v < count, and sets each block
   at its start (offsets[b].start), done from the start where
   offsets[b].in_use is 0. `offsets`, `instruments` and the blocks must
   stay where they are while the song plays; `count` records of 11 bytes
   are read from `instruments`. */
void cmf_player_init(struct cmf_player* player,
                     const struct cmf2inc_block* offsets,
                     const unsigned char (*instruments)[11], unsigned count,
                     cmf_write_function* write, void* context);

/* Plays the next step: call s is step s of the register log. Returns 0
   while the song plays, nonzero once it has ended: the call that finds
   every block done silences every voice; every later call writes nothing. */
int cmf_player_step(struct cmf_player* player);

/* Silences every voice, as the end does, wherever the song is, and ends
   it: later steps write nothing. The voices keep the fastest release, so
   to play again, call cmf_player_init or cmf_player_repeat. */
void cmf_player_stop(struct cmf_player* player);

/* Nonzero while the song plays: after cmf_player_init or
   cmf_player_repeat, until a step ends it or cmf_player_stop. */
int cmf_player_playing(const struct cmf_player* player);

/* Plays the song again, at any time: with the writes of start-up, each
   block set at its restart (offsets[b].restart). The next step is step 1
   of the song again. */
void cmf_player_repeat(struct cmf_player* player);

#ifdef __cplusplus
}
#endif

#endif
