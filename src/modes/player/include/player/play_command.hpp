// The command line of the play mode: keyseq --play FILE --qmp SOCKET
// [--speed X] [--strict] [--numlock on|off] [--timeout SECONDS].
#pragma once

#include <string_view>

namespace keyseq {

// True when `arg` is one of the play mode's options, which make the command
// line the play mode's.
bool IsPlayOption(std::string_view arg);

// Runs the play mode with the whole command line and returns the exit status.
// A bad command line is named on standard error, followed by `usage`, with
// status 2; --help prints `usage` on standard output with status 0.
int RunPlayCommand(int argc, char** argv, std::string_view usage);

}  // namespace keyseq
