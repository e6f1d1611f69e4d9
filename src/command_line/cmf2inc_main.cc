/*
 * Passes the process arguments to the converter and returns its status.
 */
#include "command_line/converter_command_line.h"

int main(int argc, char** argv) {
  return cmf2inc::RunConverterCommandLine(argc, argv);
}
