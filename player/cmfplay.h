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

   A listing made with --rhythm, --loop or --voices is played with all it
   holds by cmf_player_init_extended, and
   cmf_player_repeat(&player, CMF_REPEAT_FOREVER) makes the song repeat
   at its end until it is stopped.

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

/* Bit v for voice v: every voice (a listing without PREFIXVoices). */
#define CMF_ALL_VOICES 0x1FFu
/* For cmf_player_repeat: repeat the song until it is stopped. */
#define CMF_REPEAT_FOREVER 0xFFFFFFFFul

/* What a listing made with --rhythm, --loop or --voices adds, for
   cmf_player_init_extended. */
struct cmf_extensions {
  /* PREFIXRhythm (--rhythm): five records of 11 bytes, then five note
     bytes; 0 for a listing without one. */
  const unsigned char* rhythm;
  /* PREFIXVoices (--voices), or CMF_ALL_VOICES. */
  unsigned voices;
  /* Nonzero when the listing has a loop point (PREFIXLoopStep, --loop). */
  int loop_point;
};

/* The player's state, kept by the caller (on the stack, in a static
   variable, in a game's own state). Its members are the player's own: use
   the functions below. */
struct cmf_player {
  cmf_write_function* write;
  void* context;
  const struct cmf2inc_block* offsets;
  const unsigned char (*instruments)[11];
  unsigned instrument_count;
  const unsigned char* rhythm;      /* the drums' table, or 0 */
  unsigned melodic_voices;          /* voices a restart keys off */
  unsigned played_voices;           /* voices the end silences */
  unsigned long repeats;            /* the repeats left at the end */
  unsigned char loop_point;         /* nonzero: restarts reload nothing */
  unsigned char rhythm_register;    /* the last BDh value */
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
   are read from `instruments`. The song plays once. A listing's
   extensions, if it has any, are passed over: it plays in step without
   them (no drums, every voice, a repeat from its start). */
void cmf_player_init(struct cmf_player* player,
                     const struct cmf2inc_block* offsets,
                     const unsigned char (*instruments)[11], unsigned count,
                     cmf_write_function* write, void* context);

/* The same with the listing's extensions (0 for none): with a rhythm
   table, start-up also turns the chip's rhythm mode on and sets up the
   drums; the voices outside `voices` get no write after start-up. The
   table must stay where it is too. */
void cmf_player_init_extended(struct cmf_player* player,
                              const struct cmf2inc_block* offsets,
                              const unsigned char (*instruments)[11],
                              unsigned count,
                              const struct cmf_extensions* extensions,
                              cmf_write_function* write, void* context);

/* Plays the next step: call s is step s of the register log. Returns 0
   while the song plays, nonzero once it has ended: the call that finds
   every block done silences every voice; every later call writes nothing. */
int cmf_player_step(struct cmf_player* player);

/* Silences the voices, as the end does, wherever the song is (or again
   after its end), and ends it: later steps write nothing. The voices keep
   the fastest release, so to play again, call cmf_player_init. */
void cmf_player_stop(struct cmf_player* player);

/* Nonzero while the song plays: after cmf_player_init, until a step ends
   it or cmf_player_stop. */
int cmf_player_playing(const struct cmf_player* player);

/* The song repeats `repeats` more times: the step that finds it at its
   end plays it on from its restarts (offsets[b].restart: the loop point,
   or the start), in that same step, while repeats are left;
   CMF_REPEAT_FOREVER repeats it until it is stopped, and 0 ends it at its
   next end. At any time after init, which sets 0; the count starts
   anew. */
void cmf_player_repeat(struct cmf_player* player, unsigned long repeats);

#ifdef __cplusplus
}
#endif

#endif
