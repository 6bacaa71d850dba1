// The editor's console on a real terminal: the screen drawn by the renderer
// on the one terminal session (see terminal_session.hpp), and the size notice
// on a terminal too small for it.
#pragma once

#include "console/console_device.hpp"
#include "console/terminal_session.hpp"  // SetTerminationHook, for an emergency save

namespace keyseq {

// Takes the terminal on standard input and output through the one terminal
// session, full-screen. Call once; the returned device lives for the rest of
// the program. When the terminal cannot be set up, or cannot show the editor
// (TERM=dumb), writes the reason to standard error and exits with status 2
// before anything is shown.
ConsoleDevice& OpenTerminal();

}  // namespace keyseq
