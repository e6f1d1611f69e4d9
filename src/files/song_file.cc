/*
 * Opens a song's input, setting `name` first so failures have it too.
 */
#include "files/song_file.h"

namespace cmf2inc {

Status SongFile::Open() {
  if (argument == "-") {
    name = "standard input";
    return source.OpenStandardInput();
  }
  name = argument;
  return source.Open(argument);
}

}  // namespace cmf2inc
