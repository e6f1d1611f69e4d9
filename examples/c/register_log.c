/* register_log.c: prints the register writes of a song compiled into the
   program, one line "STEP REGISTER VALUE" each, as cmf2inc-preview
   --registers writes them, so that a port of the C player to another
   machine or compiler can be checked against the preview's log.

     cmf2inc -s c --header=song.h song.cmf song.c
     gcc -I player -I . examples/c/register_log.c player/cmfplay.c song.c
     ./a.out > ours.log
     cmf2inc-preview --registers=theirs.log song.cmf
     cmp ours.log theirs.log

   A listing made with another prefix (cmf2inc -p Title_) is named with
   -DCMF_PREFIX=Title_, a header of another name with
   -DCMF_SONG_HEADER='"title.h"'. A listing made with --rhythm, --voices
   or --loop is played with them when the compiler is told so, one
   definition each: -DCMF_RHYTHM, -DCMF_VOICES, -DCMF_LOOP; and
   -DCMF_LOOPS=N repeats the song N times, as cmf2inc-preview --loops=N
   does. On DOS, standard output in text mode ends each line with CR LF:
   compare with that in mind. */
#include <stdio.h>

#include "cmfplay.h"

#ifndef CMF_SONG_HEADER
#define CMF_SONG_HEADER "song.h"
#endif
#include CMF_SONG_HEADER

#ifndef CMF_PREFIX
#define CMF_PREFIX CMF_
#endif
/* PREFIX ## name, with the prefix macro expanded first. */
#define CMF_JOIN(prefix, name) prefix##name
#define CMF_SYMBOL(prefix, name) CMF_JOIN(prefix, name)
#define SONG(name) CMF_SYMBOL(CMF_PREFIX, name)

/* The step under way: 0 is start-up, s the s-th call of the step. */
struct log_state {
  unsigned long step;
};

static void print_write(void* context, unsigned reg, unsigned value) {
  const struct log_state* log = (const struct log_state*)context;
  printf("%lX %02X %02X\n", log->step, reg, value);
}

#ifndef CMF_LOOPS
#define CMF_LOOPS 0
#endif

int main(void) {
  struct cmf_player player;
  struct cmf_extensions extensions;
  struct log_state log;
#ifdef CMF_RHYTHM
  extensions.rhythm = SONG(Rhythm);
#else
  extensions.rhythm = 0;
#endif
#ifdef CMF_VOICES
  extensions.voices = SONG(Voices);
#else
  extensions.voices = CMF_ALL_VOICES;
#endif
#ifdef CMF_LOOP
  extensions.loop_point = SONG(LoopStep) >= 0;
#else
  extensions.loop_point = 0;
#endif
  log.step = 0;
  cmf_player_init_extended(&player, SONG(Offsets), SONG(Instruments),
                           SONG(NInstruments), &extensions, print_write, &log);
  cmf_player_repeat(&player, CMF_LOOPS);
  do {
    ++log.step;
  } while (!cmf_player_step(&player));
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "register_log: cannot write the log\n");
    return 1;
  }
  return 0;
}
