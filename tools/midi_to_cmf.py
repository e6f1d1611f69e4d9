#!/usr/bin/env python3
"""Makes CMF songs of the MIDI songs in Doom WAD files, for measuring.

A developer's aid, not a converter for users: it gives cmf2inc real music
that nobody here wrote. Every lump that begins with "MThd" becomes one CMF
song; the WAD's GENMIDI lump gives the FM instruments.

What it makes of a MIDI song:
- The instruments are GENMIDI's (the first voice of each): 128 melodic
  programs, then one for each percussion note 35 to 81. With --programs=used
  (the default) the CMF instrument table holds the instruments the song plays,
  numbered by first use, as MIDI-to-CMF tools of the period did; with
  --programs=all it holds all 175, numbered as GENMIDI numbers them.
- A channel's program reaches the stream as a program change just before
  the channel's first note on that program (MIDI channels start on program
  0, CMF channels on their own number).
- Every track is merged into one stream. Note ons, note offs and program
  changes of every channel are kept; at one moment note offs come
  before note ons. Pitch bends are kept unless --no-bends (the converter's
  default stops at them). Controllers, pressure, system exclusive and meta
  events are dropped.
- Channel 10 (percussion; 9 in the status byte): --drums=map (the default)
  plays each drum as a note on channel 10 with its own GENMIDI instrument, a
  program change before each note whose drum differs from the last; a drum
  of fixed pitch plays its fixed note. --drums=leave drops channel 10.
- The tempo map is followed: every event's time in seconds is re-timed to a
  fixed clock of --clock ticks per second (default 192), which the header
  gives as its ticks per second (and as its ticks per quarter note).

  tools/midi_to_cmf.py WAD... --out DIR [--clock N] [--drums map|leave|rhythm]
                       [--programs used|all] [--no-bends]
"""

import argparse
import os
import struct
import sys

GENMIDI_SIGNATURE = b"#OPL_II#"
GENMIDI_INSTRUMENTS = 175
GENMIDI_RECORD = 36
FIRST_DRUM_NOTE = 35
LAST_DRUM_NOTE = 81
FIXED_PITCH = 0x0001
PERCUSSION_CHANNEL = 9
DEFAULT_TEMPO = 500000  # microseconds per quarter note


def wad_lumps(data):
    """(name, bytes) of every lump of a WAD file."""
    if data[:4] not in (b"IWAD", b"PWAD"):
        raise ValueError("not a WAD file")
    count, directory = struct.unpack_from("<ii", data, 4)
    for i in range(count):
        offset, size, name = struct.unpack_from("<ii8s", data, directory + 16 * i)
        yield name.rstrip(b"\0").decode("latin-1"), data[offset:offset + size]


def operator_bytes(voice, first):
    """The five register bytes of one operator of a GENMIDI voice: 20h,
    40h (key scale and level), 60h, 80h, E0h."""
    characteristic, attack, sustain, wave, scale, level = voice[first:first + 6]
    if scale < 4:  # some banks keep the key scale as 0 to 3
        scale <<= 6
    return characteristic, (scale & 0xC0) | (level & 0x3F), attack, sustain, wave


def genmidi_instruments(lump):
    """(flags, fixed note, note offset, 16-byte CMF record) of each
    instrument; the record holds the instrument's first voice."""
    if lump[:8] != GENMIDI_SIGNATURE:
        raise ValueError("GENMIDI lump without its signature")
    instruments = []
    for i in range(GENMIDI_INSTRUMENTS):
        at = 8 + i * GENMIDI_RECORD
        flags, _fine_tune, fixed_note = struct.unpack_from("<HBB", lump, at)
        voice = lump[at + 4:at + 20]
        modulator = operator_bytes(voice, 0)
        feedback = voice[6]
        carrier = operator_bytes(voice, 7)
        (offset,) = struct.unpack_from("<h", voice, 14)
        # A CMF record: the operators' bytes in pairs, modulator first, then
        # feedback and connection, then five reserved bytes.
        record = bytes([modulator[0], carrier[0], modulator[1], carrier[1],
                        modulator[2], carrier[2], modulator[3], carrier[3],
                        modulator[4], carrier[4], feedback, 0, 0, 0, 0, 0])
        instruments.append((flags, fixed_note, offset, record))
    return instruments


def read_variable(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def write_variable(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_events(data):
    """(division, [(tick, order, kind, values)]) of a standard MIDI file,
    all tracks merged; kind is "tempo", "on", "off", "program" or "bend"."""
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    (length,) = struct.unpack_from(">I", data, 4)
    _format, tracks, division = struct.unpack_from(">HHH", data, 8)
    if division & 0x8000:
        raise ValueError("SMPTE time division")
    at = 8 + length
    events = []
    order = 0
    for _ in range(tracks):
        if data[at:at + 4] != b"MTrk":
            break
        (size,) = struct.unpack_from(">I", data, at + 4)
        at += 8
        end = min(at + size, len(data))
        tick = 0
        status = 0
        while at < end:
            delta, at = read_variable(data, at)
            tick += delta
            if data[at] & 0x80:
                status = data[at]
                at += 1
            kind = status >> 4
            channel = status & 0x0F
            order += 1
            if status == 0xFF:
                meta = data[at]
                size_, at = read_variable(data, at + 1)
                if meta == 0x51 and size_ == 3:
                    tempo = int.from_bytes(data[at:at + 3], "big")
                    events.append((tick, order, "tempo", (tempo,)))
                at += size_
                if meta == 0x2F:
                    break
            elif status in (0xF0, 0xF7):
                size_, at = read_variable(data, at)
                at += size_
            elif kind in (0x8, 0x9):
                note, velocity = data[at], data[at + 1]
                at += 2
                on = kind == 0x9 and velocity > 0
                events.append((tick, order, "on" if on else "off",
                               (channel, note, velocity)))
            elif kind == 0xC:
                events.append((tick, order, "program", (channel, data[at])))
                at += 1
            elif kind == 0xE:
                events.append((tick, order, "bend",
                               (channel, data[at], data[at + 1])))
                at += 2
            elif kind == 0xD:
                at += 1
            elif kind in (0xA, 0xB):
                at += 2
            else:
                raise ValueError("status 0x%02X" % status)
        at = end
    return division, events


def seconds_of(division, events):
    """The events with their times in seconds, by the tempo map."""
    timed = []
    tempo = DEFAULT_TEMPO
    last_tick = 0
    seconds = 0.0
    rank = {"tempo": 0, "off": 1, "program": 2, "bend": 3, "on": 4}
    for tick, order, kind, values in sorted(
            events, key=lambda e: (e[0], rank[e[2]], e[1])):
        seconds += (tick - last_tick) * tempo / 1e6 / division
        last_tick = tick
        if kind == "tempo":
            tempo = values[0]
        else:
            timed.append((seconds, kind, values))
    return timed


FIRST_RHYTHM_CHANNEL = 11
BASS_DRUM, SNARE, TOM, CYMBAL, HI_HAT = range(5)


def drum_kind(key):
    """The rhythm mode drum that a General MIDI drum key plays."""
    if key in (35, 36):
        return BASS_DRUM
    if 37 <= key <= 40:
        return SNARE
    if key in (42, 44, 46):
        return HI_HAT
    if key in (49, 51, 52, 53, 55, 57, 59, 80, 81):
        return CYMBAL
    return TOM


def rhythm_channels(events):
    """The CMF channel of each MIDI channel in a song of rhythm mode."""
    notes = [0] * 16
    for _tick, _order, kind, values in events:
        if kind == "on" and values[0] != PERCUSSION_CHANNEL:
            notes[values[0]] += 1
    channels = list(range(16))
    free = [PERCUSSION_CHANNEL] + [c for c in range(FIRST_RHYTHM_CHANNEL)
                                   if c != PERCUSSION_CHANNEL and not notes[c]]
    for channel in range(FIRST_RHYTHM_CHANNEL, 16):
        if not notes[channel]:
            continue
        if free:
            to = free.pop(0)
        else:
            to = min(range(FIRST_RHYTHM_CHANNEL), key=lambda c: notes[c])
        channels[channel] = to
        notes[to] += notes[channel]
    return channels


def cmf_song(midi, instruments, clock, drums, bends, used_only):
    division, events = midi_events(midi)
    stream = bytearray()
    rhythm = drums == "rhythm"
    channel_of = rhythm_channels(events) if rhythm else list(range(16))
    last_tick = 0
    midi_program = [0] * 16
    cmf_program = list(range(16))  # as the CMF stream has left each channel
    numbers = {}  # GENMIDI instrument -> the song's program
    sounding_drums = {}  # MIDI note -> the note played for it

    def emit(seconds, event):
        nonlocal last_tick
        tick = max(last_tick, round(seconds * clock))
        stream.extend(write_variable(tick - last_tick))
        stream.extend(event)
        last_tick = tick

    def select(seconds, channel, instrument):
        if used_only:
            program = numbers.setdefault(instrument, len(numbers))
        else:
            program = instrument
        if cmf_program[channel] != program:
            emit(seconds, bytes([0xC0 | channel, program]))
            cmf_program[channel] = program

    if rhythm:
        emit(0, bytes([0xB0, 0x67, 0x01]))
    for seconds, kind, values in seconds_of(division, events):
        channel = values[0]
        if channel == PERCUSSION_CHANNEL and kind in ("on", "off"):
            if drums == "leave":
                continue
            note = values[1]
            if not FIRST_DRUM_NOTE <= note <= LAST_DRUM_NOTE:
                continue
            program = 128 + note - FIRST_DRUM_NOTE
            flags, fixed_note, _offset, _record = instruments[program]
            played = fixed_note if flags & FIXED_PITCH else note
            if rhythm:
                channel = FIRST_RHYTHM_CHANNEL + drum_kind(note)
            if kind == "on":
                select(seconds, channel, program)
                sounding_drums[note] = played
                emit(seconds, bytes([0x90 | channel, played & 0x7F, 100]))
            elif note in sounding_drums:
                emit(seconds, bytes([0x80 | channel,
                                     sounding_drums.pop(note) & 0x7F, 0]))
            continue
        if channel == PERCUSSION_CHANNEL:
            continue  # program changes and bends of the percussion
        if kind != "program":
            channel = channel_of[channel]
        if kind == "on":
            select(seconds, channel, midi_program[values[0]])
            emit(seconds, bytes([0x90 | channel, values[1], values[2]]))
        elif kind == "off":
            emit(seconds, bytes([0x80 | channel, values[1], 0]))
        elif kind == "program":
            midi_program[channel] = values[1] & 0x7F
        elif kind == "bend" and bends:
            emit(seconds, bytes([0xE0 | channel, values[1], values[2]]))
    stream.extend(b"\x00\xFF\x2F\x00")

    header_size = 40
    table = sorted(numbers, key=numbers.get) if used_only else range(
        len(instruments))
    records = b"".join(instruments[i][3] for i in table)
    header = bytearray(header_size)
    header[0:4] = b"CTMF"
    struct.pack_into("<HHHHH", header, 4, 0x0101, header_size,
                     header_size + len(records), clock, clock)
    for channel in range(16):
        header[20 + channel] = 1
    struct.pack_into("<HH", header, 36, len(table), 120)
    return bytes(header) + records + bytes(stream)


def main(argv):
    parser = argparse.ArgumentParser(
        description="CMF songs of the MIDI lumps of Doom WAD files, with the "
                    "WAD's GENMIDI instruments (a measuring aid).")
    parser.add_argument("wads", nargs="+")
    parser.add_argument("--out", required=True, help="folder for the songs")
    parser.add_argument("--clock", type=int, default=192,
                        help="ticks per second of the songs (default 192)")
    parser.add_argument("--drums", choices=["map", "leave", "rhythm"],
                        default="map")
    parser.add_argument("--programs", choices=["used", "all"], default="used")
    parser.add_argument("--no-bends", action="store_true",
                        help="leave the pitch bends out")
    args = parser.parse_args(argv)

    os.makedirs(args.out, exist_ok=True)
    written = 0
    for wad in args.wads:
        with open(wad, "rb") as f:
            lumps = list(wad_lumps(f.read()))
        bank = [data for name, data in lumps if name == "GENMIDI"]
        if not bank:
            print("%s: no GENMIDI lump" % wad, file=sys.stderr)
            return 1
        instruments = genmidi_instruments(bank[0])
        stem = os.path.splitext(os.path.basename(wad))[0]
        for name, data in lumps:
            if data[:4] != b"MThd":
                continue
            try:
                song = cmf_song(data, instruments, args.clock, args.drums,
                                not args.no_bends, args.programs == "used")
            except (ValueError, IndexError) as error:
                print("%s: %s: %s" % (wad, name, error), file=sys.stderr)
                continue
            path = os.path.join(args.out, "%s-%s.cmf" % (stem, name.lower()))
            with open(path, "wb") as f:
                f.write(song)
            written += 1
    print("%d songs in %s" % (written, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
