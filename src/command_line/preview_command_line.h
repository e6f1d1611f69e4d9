#ifndef CMF2INC_COMMAND_LINE_PREVIEW_COMMAND_LINE_H_
#define CMF2INC_COMMAND_LINE_PREVIEW_COMMAND_LINE_H_

#include "common/exit_status.h"

namespace cmf2inc {

// cmf2inc-preview [OPTION]... SONG.CMF [OUT.WAV]: converts one song, plays
// its listing into the emulated chip and writes the sound, the register log
// and the report asked for; returns the exit status (as cmf2inc's).
ExitStatus RunPreviewCommandLine(int argc, char** argv);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_PREVIEW_COMMAND_LINE_H_
