#ifndef CMF2INC_SONG_SONG_FORMAT_H_
#define CMF2INC_SONG_SONG_FORMAT_H_

#include <cstdint>
#include <span>

#include "common/input_source.h"
#include "common/status.h"
#include "files/output_file.h"

namespace cmf2inc {

// Which kind of song a file holds, told by its first four bytes: "CTMF"
// begins a CMF song, "MThd" a Standard MIDI File. The name of the file
// plays no part.
enum class SongFormat {
  kCmf,
  kMidi,
  kNeither,  // the conversion refuses it as no song
};

// The format that `start`, the first bytes of a file, tells.
SongFormat FormatOf(std::span<const uint8_t> start);

// Reads the first bytes of `source` and tells their format; fails with the
// source's status when they cannot be read.
Status ReadFormat(InputSource& source, SongFormat& format);

// The files that no output of a run may replace: songs of either format,
// and the FM banks that MIDI songs are played with.
std::span<const ProtectedFile> SongAndBankFiles();

}  // namespace cmf2inc

#endif  // CMF2INC_SONG_SONG_FORMAT_H_
