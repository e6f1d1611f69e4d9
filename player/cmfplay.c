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

static void write_register(const struct cmf_player* player, unsigned reg,
                           unsigned value) {
  player->write(player->context, reg, value);
}

static void load_instrument(struct cmf_player* player, unsigned instrument,
                            unsigned voice) {
  const unsigned char* record = player->instruments[instrument];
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

static void key_off(struct cmf_player* player, unsigned voice) {
  player->key_block[voice] &= (unsigned char)~KEY_ON;
  write_register(player, KEY_BLOCK_BASE + voice, player->key_block[voice]);
}

/* A key-off alone lets a voice ring on for ever when its instrument has no
   release (release rate 0). After it, both operators get the fastest
   release: whatever the instrument, the voice dies away within a few
   milliseconds and stays silent until its next key-on. */
static void silence_every_voice(struct cmf_player* player) {
  unsigned voice;
  for (voice = 0; voice < VOICES; ++voice) {
    const unsigned modulator = modulator_offset[voice];
    key_off(player, voice);
    write_register(player, SUSTAIN_RELEASE_BASE + modulator, FASTEST_RELEASE);
    write_register(player, SUSTAIN_RELEASE_BASE + modulator + CARRIER,
                   FASTEST_RELEASE);
  }
}

/* Start-up's writes, and each block set at its start or its restart. */
static void start(struct cmf_player* player, int at_restart) {
  unsigned reg, voice, block;
  for (reg = TEST_REGISTER; reg <= LAST_CHIP_REGISTER; ++reg) {
    write_register(player, reg, 0x00);
  }
  write_register(player, TEST_REGISTER, WAVEFORM_SELECT);
  for (voice = 0; voice < VOICES; ++voice) {
    player->key_block[voice] = 0;
    player->carrier_level[voice] = 0;
  }
  for (voice = 0; voice < VOICES && voice < player->instrument_count; ++voice) {
    load_instrument(player, voice, voice);
  }
  for (block = 0; block < BLOCKS; ++block) {
    const struct cmf2inc_block* row = &player->offsets[block];
    player->position[block] = at_restart ? row->restart : row->start;
    player->wait[block] = 0;
    player->done[block] = row->in_use == 0;
  }
  player->ended = 0;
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

/* Voice `voice` keyed off, program selector - 1 loaded when there is one
   and the listing has it, then note `note` keyed on, at `volume` when the
   note byte says one follows. */
static void play_voice_event(struct cmf_player* player, unsigned voice,
                             unsigned selector, unsigned note,
                             unsigned volume) {
  const unsigned n = note & 0x7F;
  int block = (int)(n / 12) - 1;
  unsigned fnumber = fnumbers[n % 12];
  key_off(player, voice);
  if (selector > 0 && selector <= player->instrument_count) {
    load_instrument(player, selector - 1, voice);
  }
  if (block < 0) {
    block = 0;
    fnumber >>= 1;
  } else if (block > TOP_BLOCK) {
    fnumber <<= block - TOP_BLOCK;
    block = TOP_BLOCK;
    while (fnumber > TOP_FNUMBER) fnumber >>= 1;
  }
  write_register(player, FREQUENCY_LOW_BASE + voice, fnumber & 0xFF);
  if (note & VOLUME_FOLLOWS) {
    write_register(player, LEVEL_BASE + modulator_offset[voice] + CARRIER,
                   carrier_level(player->carrier_level[voice], volume));
  }
  player->key_block[voice] =
      (unsigned char)(KEY_ON | (unsigned)block << 2 | fnumber >> 8);
  write_register(player, KEY_BLOCK_BASE + voice, player->key_block[voice]);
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
      /* 90h to 98h key voice 0 to 8 off; 99h to CFh do nothing. */
      if (code - 0x90 < VOICES) key_off(player, code - 0x90);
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

void cmf_player_init(struct cmf_player* player,
                     const struct cmf2inc_block* offsets,
                     const unsigned char (*instruments)[11], unsigned count,
                     cmf_write_function* write, void* context) {
  player->write = write;
  player->context = context;
  player->offsets = offsets;
  player->instruments = instruments;
  player->instrument_count = count;
  start(player, 0);
}

int cmf_player_step(struct cmf_player* player) {
  unsigned block;
  if (player->ended) return 1;
  for (block = 0; block < BLOCKS; ++block) {
    if (player->done[block]) continue;
    if (player->wait[block] > 0 && --player->wait[block] > 0) continue;
    read_block(player, block);
  }
  for (block = 0; block < BLOCKS; ++block) {
    if (!player->done[block]) return 0;
  }
  silence_every_voice(player);
  player->ended = 1;
  return 1;
}

void cmf_player_stop(struct cmf_player* player) {
  silence_every_voice(player);
  player->ended = 1;
}

int cmf_player_playing(const struct cmf_player* player) {
  return !player->ended;
}

void cmf_player_repeat(struct cmf_player* player) { start(player, 1); }
