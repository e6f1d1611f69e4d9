/* cmfplay.c: the portable C player of cmf2inc listings (see cmfplay.h). It
   follows docs/writing-a-player.md write for write, as the reference
   player and the DOS routine do. */
#include "cmfplay.h"

enum {
  VOICES = 9,
  BLOCKS = 4,
  TEST_REGISTER = 0x01, /* bit 5 enables the waveforms */
  WAVEFORM_SELECT = 0x20,
  LAST_CHIP_REGISTER = 0xF5, /* a reset clears 01h to F5h */
  LEVEL_BASE = 0x40,         /* key scale level, attenuation */
  SUSTAIN_RELEASE_BASE = 0x80,
  FREQUENCY_LOW_BASE = 0xA0,
  KEY_BLOCK_BASE = 0xB0,
  FEEDBACK_BASE = 0xC0,
  RHYTHM_REGISTER = 0xBD,
  RHYTHM_MODE = 0x20,     /* bit 5 of BDh */
  DRUM_VOICES = 0x1C0,    /* voices 6, 7 and 8 */
  DRUM_HIT = 0xA0,        /* A1h to BFh: the drums in BDh's bits */
  DRUM_NOTES = 5 * 11,    /* the notes after the drums' records */
  CARRIER = 3,            /* the carrier's offset from the modulator's */
  KEY_ON = 0x20,          /* bit 5 of B0h+v */
  ATTENUATION = 0x3F,     /* bits 5-0 of 40h+op */
  KEY_SCALE_LEVEL = 0xC0, /* bits 7-6 of 40h+op */
  FASTEST_RELEASE = 0x0F, /* 80h+op: sustain level 0, release rate 15 */
  VOLUME_FOLLOWS = 0x80,  /* bit 7 of a note byte */
  TOP_BLOCK = 7,
  TOP_FNUMBER = 1023
};

/* The modulator's operator offset of each voice. */
static const unsigned char modulator_offset[VOICES] = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
/* The registers of an instrument record's first ten bytes, modulator and
   carrier of each base; its last byte goes to C0h+v. */
static const unsigned char record_base[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
/* The F-numbers of C to B in any block: block 4 holds A4 (note 69) at 580,
   439.99 Hz. */
static const unsigned short fnumbers[12] = {345, 365, 387, 410, 435, 460,
                                            488, 517, 547, 580, 615, 651};

/* The drums in the order of their records and from the highest bit of
   BDh: bass drum, snare, tom, cymbal, hi-hat. The bass drum takes both
   operators of voice 6; each other drum one operator, from the modulator
   half of its record. */
enum { BASS_DRUM, SNARE, TOM, CYMBAL, HI_HAT, DRUMS };
static const unsigned char drum_voice[DRUMS] = {6, 7, 8, 8, 7};
static const unsigned char drum_operator[DRUMS] = {0x10, 0x14, 0x12, 0x15,
                                                   0x11};

static void write_register(const struct cmf_player* player, unsigned reg,
                           unsigned value) {
  player->write(player->context, reg, value);
}

static void load_record(struct cmf_player* player, const unsigned char* record,
                        unsigned voice) {
  const unsigned modulator = modulator_offset[voice];
  unsigned i;
  for (i = 0; i < 5; ++i) {
    write_register(player, record_base[i] + modulator, record[2 * i]);
    write_register(player, record_base[i] + modulator + CARRIER,
                   record[2 * i + 1]);
  }
  write_register(player, FEEDBACK_BASE + voice, record[10]);
  player->carrier_level[voice] = record[3];
}

static void load_instrument(struct cmf_player* player, unsigned instrument,
                            unsigned voice) {
  load_record(player, player->instruments[instrument], voice);
}

/* The modulator half of a drum's record (bytes 0, 2, 4, 6 and 8) into its
   operator, and byte 10 into C0h of its voice. */
static void load_drum_operator(struct cmf_player* player, unsigned drum) {
  const unsigned char* record = player->rhythm + 11 * drum;
  unsigned i;
  for (i = 0; i < 5; ++i) {
    write_register(player, record_base[i] + drum_operator[drum], record[2 * i]);
  }
  write_register(player, FEEDBACK_BASE + drum_voice[drum], record[10]);
}

static void key_off(struct cmf_player* player, unsigned voice) {
  player->key_block[voice] &= (unsigned char)~KEY_ON;
  write_register(player, KEY_BLOCK_BASE + voice, player->key_block[voice]);
}

/* Rhythm mode off, then every voice the listing plays on keyed off and
   given the fastest release: a key-off alone lets a voice ring on for ever
   when its instrument has no release (release rate 0). Whatever the
   instrument, the voice dies away within a few milliseconds and stays
   silent until its next key-on. The song has ended. */
static void end_song(struct cmf_player* player) {
  unsigned voice;
  if (player->rhythm) {
    player->rhythm_register = 0;
    write_register(player, RHYTHM_REGISTER, 0x00);
  }
  for (voice = 0; voice < VOICES; ++voice) {
    const unsigned modulator = modulator_offset[voice];
    if (!(player->played_voices >> voice & 1)) continue;
    key_off(player, voice);
    write_register(player, SUSTAIN_RELEASE_BASE + modulator, FASTEST_RELEASE);
    write_register(player, SUSTAIN_RELEASE_BASE + modulator + CARRIER,
                   FASTEST_RELEASE);
  }
  player->ended = 1;
}

/* The carrier's 40h value for volume byte `volume` on an instrument whose
   carrier 40h byte is `loaded`: FCh to FFh keep the instrument's own
   level, each step of volume / 4 below that attenuates the carrier by 0.75
   dB more, down to the chip's quietest. The key scale level stays. */
static unsigned carrier_level(unsigned loaded, unsigned volume) {
  unsigned attenuation = (loaded & ATTENUATION) + ATTENUATION - (volume >> 2);
  if (attenuation > ATTENUATION) attenuation = ATTENUATION;
  return (loaded & KEY_SCALE_LEVEL) | attenuation;
}

/* Writes the F-number's low 8 bits of note `note` (its low seven bits) to
   A0h+voice; returns its B0h+voice value without the key-on bit. */
static unsigned set_frequency(struct cmf_player* player, unsigned voice,
                              unsigned note) {
  const unsigned n = note & 0x7F;
  int block = (int)(n / 12) - 1;
  unsigned fnumber = fnumbers[n % 12];
  if (block < 0) {
    block = 0;
    fnumber >>= 1;
  } else if (block > TOP_BLOCK) {
    fnumber <<= block - TOP_BLOCK;
    block = TOP_BLOCK;
    while (fnumber > TOP_FNUMBER) fnumber >>= 1;
  }
  write_register(player, FREQUENCY_LOW_BASE + voice, fnumber & 0xFF);
  return (unsigned)block << 2 | fnumber >> 8;
}

static void set_key_block(struct cmf_player* player, unsigned voice,
                          unsigned value) {
  player->key_block[voice] = (unsigned char)value;
  write_register(player, KEY_BLOCK_BASE + voice, value);
}

/* Voice `voice` keyed off, program selector - 1 loaded when there is one
   and the listing has it, then note `note` keyed on, at `volume` when the
   note byte says one follows. */
static void play_voice_event(struct cmf_player* player, unsigned voice,
                             unsigned selector, unsigned note,
                             unsigned volume) {
  unsigned key_block;
  key_off(player, voice);
  if (selector > 0 && selector <= player->instrument_count) {
    load_instrument(player, selector - 1, voice);
  }
  key_block = set_frequency(player, voice, note);
  if (note & VOLUME_FOLLOWS) {
    write_register(player, LEVEL_BASE + modulator_offset[voice] + CARRIER,
                   carrier_level(player->carrier_level[voice], volume));
  }
  set_key_block(player, voice, KEY_ON | key_block);
}

/* A drum's voice at the drum's pitch, without a key-on: the drums' keys
   are in BDh. */
static void set_drum_pitch(struct cmf_player* player, unsigned drum) {
  const unsigned voice = drum_voice[drum];
  set_key_block(
      player, voice,
      set_frequency(player, voice, player->rhythm[DRUM_NOTES + drum]));
}

/* The pitch a hit of `drums` sets on the voice of drums `first` and
   `second`: the first's when it is hit, else the second's; none when
   neither is hit or both have one note. */
static void set_shared_pitch(struct cmf_player* player, unsigned drums,
                             unsigned first, unsigned second) {
  const unsigned char* notes = player->rhythm + DRUM_NOTES;
  const unsigned first_bit = 0x10u >> first;
  if ((drums & (first_bit | 0x10u >> second)) == 0 ||
      notes[first] == notes[second]) {
    return;
  }
  set_drum_pitch(player, drums & first_bit ? first : second);
}

/* Each hit drum sounds anew: its bit cleared, then set; the voice it
   shares takes its pitch first. */
static void play_drum_hit(struct cmf_player* player, unsigned drums) {
  set_shared_pitch(player, drums, SNARE, HI_HAT);
  set_shared_pitch(player, drums, TOM, CYMBAL);
  write_register(player, RHYTHM_REGISTER, player->rhythm_register & ~drums);
  player->rhythm_register = (unsigned char)(player->rhythm_register | drums);
  write_register(player, RHYTHM_REGISTER, player->rhythm_register);
}

/* Rhythm mode on, each drum's record into its operators, and voices 6, 7
   and 8 at the pitches of the bass drum, the snare and the tom. */
static void start_drums(struct cmf_player* player) {
  unsigned drum;
  player->rhythm_register = RHYTHM_MODE;
  write_register(player, RHYTHM_REGISTER, RHYTHM_MODE);
  load_record(player, player->rhythm, drum_voice[BASS_DRUM]);
  for (drum = SNARE; drum < DRUMS; ++drum) load_drum_operator(player, drum);
  for (drum = BASS_DRUM; drum <= TOM; ++drum) set_drum_pitch(player, drum);
}

/* Reads block `block`'s codes up to its next wait or its end. */
static void read_block(struct cmf_player* player, unsigned block) {
  const unsigned char* at = player->position[block];
  for (;;) {
    const unsigned code = *at++;
    if (code < 0x90) {
      /* vp: voice v, selector p, the note byte, maybe a volume. */
      const unsigned note = *at++;
      const unsigned volume = note & VOLUME_FOLLOWS ? *at++ : 0;
      play_voice_event(player, code >> 4, code & 0x0F, note, volume);
    } else if (code < 0xD0) {
      /* 90h to 98h key voice 0 to 8 off; A1h to BFh are drum hits in a
         listing with drums; the rest of 99h to CFh do nothing. */
      if (code - 0x90 < VOICES) {
        key_off(player, code - 0x90);
      } else if (player->rhythm && code - DRUM_HIT - 1 < 0x1F) {
        play_drum_hit(player, code - DRUM_HIT);
      }
    } else if (code < 0xE0) {
      player->wait[block] = (code & 0x0F) + 1;
      break;
    } else if (code < 0xF0) {
      player->wait[block] = (code & 0x0F) * 256 + *at++ + 1;
      break;
    } else {
      player->done[block] = 1;
      break;
    }
  }
  player->position[block] = at;
}

/* Reads every block whose wait is over. */
static void play_blocks(struct cmf_player* player) {
  unsigned block;
  for (block = 0; block < BLOCKS; ++block) {
    if (player->done[block]) continue;
    if (player->wait[block] > 0 && --player->wait[block] > 0) continue;
    read_block(player, block);
  }
}

static int all_blocks_done(const struct cmf_player* player) {
  unsigned block;
  for (block = 0; block < BLOCKS; ++block) {
    if (!player->done[block]) return 0;
  }
  return 1;
}

/* Every melodic voice keyed off, and each block in use from its restart.
   Without a loop point the restart is the song's start, whose first notes
   count on voice v holding program v: the instruments go in again first. */
static void restart(struct cmf_player* player) {
  unsigned voice, block;
  for (voice = 0; voice < VOICES; ++voice) {
    if (player->melodic_voices >> voice & 1) key_off(player, voice);
  }
  for (voice = 0; !player->loop_point && voice < VOICES; ++voice) {
    if ((player->melodic_voices >> voice & 1) &&
        voice < player->instrument_count) {
      load_instrument(player, voice, voice);
    }
  }
  for (block = 0; block < BLOCKS; ++block) {
    if (player->offsets[block].in_use == 0) continue;
    player->position[block] = player->offsets[block].restart;
    player->wait[block] = 0;
    player->done[block] = 0;
  }
  play_blocks(player);
}

void cmf_player_init(struct cmf_player* player,
                     const struct cmf2inc_block* offsets,
                     const unsigned char (*instruments)[11], unsigned count,
                     cmf_write_function* write, void* context) {
  cmf_player_init_extended(player, offsets, instruments, count, 0, write,
                           context);
}

void cmf_player_init_extended(struct cmf_player* player,
                              const struct cmf2inc_block* offsets,
                              const unsigned char (*instruments)[11],
                              unsigned count,
                              const struct cmf_extensions* extensions,
                              cmf_write_function* write, void* context) {
  unsigned reg, voice, block;
  const unsigned voices = extensions ? extensions->voices : CMF_ALL_VOICES;
  player->write = write;
  player->context = context;
  player->offsets = offsets;
  player->instruments = instruments;
  player->instrument_count = count;
  player->rhythm = extensions ? extensions->rhythm : 0;
  player->melodic_voices = player->rhythm ? voices & ~DRUM_VOICES : voices;
  player->played_voices = player->rhythm ? voices | DRUM_VOICES : voices;
  player->loop_point = (unsigned char)(extensions && extensions->loop_point);
  player->repeats = 0;
  player->rhythm_register = 0;
  player->ended = 0;
  for (reg = TEST_REGISTER; reg <= LAST_CHIP_REGISTER; ++reg) {
    write_register(player, reg, 0x00);
  }
  write_register(player, TEST_REGISTER, WAVEFORM_SELECT);
  for (voice = 0; voice < VOICES; ++voice) {
    player->key_block[voice] = 0;
    player->carrier_level[voice] = 0;
  }
  for (voice = 0; voice < VOICES && voice < count; ++voice) {
    load_instrument(player, voice, voice);
  }
  if (player->rhythm) start_drums(player);
  for (block = 0; block < BLOCKS; ++block) {
    player->position[block] = offsets[block].start;
    player->wait[block] = 0;
    player->done[block] = offsets[block].in_use == 0;
  }
}

int cmf_player_step(struct cmf_player* player) {
  if (player->ended) return 1;
  play_blocks(player);
  if (!all_blocks_done(player)) return 0;
  /* A repeat plays on in this same step; one that finds nothing to play
     (a loop of no steps) ends the song there. */
  if (player->repeats > 0) {
    if (player->repeats != CMF_REPEAT_FOREVER) --player->repeats;
    restart(player);
    if (!all_blocks_done(player)) return 0;
  }
  end_song(player);
  return 1;
}

void cmf_player_stop(struct cmf_player* player) { end_song(player); }

int cmf_player_playing(const struct cmf_player* player) {
  return !player->ended;
}

void cmf_player_repeat(struct cmf_player* player, unsigned long repeats) {
  player->repeats = repeats;
}
