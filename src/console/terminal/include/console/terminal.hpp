// The console on a real terminal: raw input, the alternate screen, the key
// protocol handshake, resizing, suspending and giving the terminal back on
// every way out.
#pragma once

#include "console/console_device.hpp"

namespace keyseq {

// Takes the terminal on standard input and output. Call once; the returned
// device lives for the rest of the program. When the terminal cannot be set
// up, or cannot show the editor (TERM=dumb), writes the reason to standard
// error and exits with status 2 before anything is shown.
ConsoleDevice& OpenTerminal();

// Called from the main flow when SIGTERM or SIGHUP arrived (or the terminal
// went away, reported as SIGHUP), after the terminal has been given back and
// before the program ends by that signal: the place for an emergency save.
// The terminal may be one that reads nothing: what the hook writes to it is
// dropped rather than waited for. The hook must not read keys. Default: none.
void SetTerminationHook(void (*hook)(int signal));

}  // namespace keyseq
