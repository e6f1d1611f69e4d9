#ifndef CMF2INC_COMMAND_LINE_CONVERTER_COMMAND_LINE_H_
#define CMF2INC_COMMAND_LINE_CONVERTER_COMMAND_LINE_H_

#include "common/exit_status.h"

namespace cmf2inc {

// cmf2inc [OPTION]... SONG.CMF [LISTING.INC]: converts one song; returns the
// exit status.
ExitStatus RunConverterCommandLine(int argc, char** argv);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_CONVERTER_COMMAND_LINE_H_
