/*
 * Passes the process arguments to the preview and returns its status.
 */
#include "command_line/preview_command_line.h"

int main(int argc, char** argv) {
  return cmf2inc::RunPreviewCommandLine(argc, argv);
}
