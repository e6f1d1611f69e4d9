/*
 * Hands the arguments to RunCommandLine and exits with its status.
 */
#include "driver/command_line.h"

int main(int argc, char** argv) { return cmf2inc::RunCommandLine(argc, argv); }
