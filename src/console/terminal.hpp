// The console on a real terminal: raw input, the alternate screen, the key
// protocol handshake, resizing, suspending and giving the terminal back on
// every way out.
#pragma once

#include "console/console_device.hpp"

namespace keyseq {

// Takes the terminal on standard input and output. Call once; the returned
// device lives for the rest of the program.
ConsoleDevice& OpenTerminal();

}  // namespace keyseq
