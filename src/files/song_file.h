#ifndef CMF2INC_FILES_SONG_FILE_H_
#define CMF2INC_FILES_SONG_FILE_H_

#include <string>

#include "common/status.h"
#include "files/file_source.h"

namespace cmf2inc {

// The song a run reads: `-` is standard input.
struct SongFile {
  std::string argument;  // as given; line 2 of the listing quotes it
  std::string name;      // for messages
  FileSource source;

  // Opens `argument`; fails with kExitNoInput.
  Status Open();
};

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_SONG_FILE_H_
