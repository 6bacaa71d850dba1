// The signals the terminal cares about. The handlers only record what arrived
// and wake the main flow through a pipe that its poll watches; the main flow
// then resizes, suspends or ends. A write to a terminal that reads nothing
// cannot keep it from suspending or ending: those signals interrupt output.
// Every other signal that would end the program (crashes, SIGINT, SIGQUIT,
// SIGUSR1 and the rest) restores the terminal from the handler and ends by the
// same signal, so that the exit status still tells what happened. SIGXFSZ is
// ignored: a write past the file size limit fails.
#pragma once

#include "system/signal_death.hpp"  // DieBySignal, for the handlers' callers

namespace keyseq {

// What the handlers recorded since the last TakePendingSignals.
struct PendingSignals {
  bool resized = false;    // SIGWINCH
  bool suspend = false;    // SIGTSTP, and no SIGCONT after it
  bool continued = false;  // SIGCONT
  int terminate = 0;       // SIGTERM or SIGHUP (the first that came), else 0
};

// Installs the handlers. The signals only sent from outside the program
// (SIGUSR1, SIGALRM, the real-time signals and the like) are blocked instead,
// until InstallOutsideSignalHandlers: one that comes meanwhile is held, and
// acted on then. Returns false with errno set on failure. A signal that only
// restores the terminal and that the environment keeps for itself (valgrind
// keeps a real-time signal) is left without a handler. Call once, before the
// terminal is taken.
bool InstallSignalHandlers();

// Makes the wake-up pipe, installs the handlers of the signals only sent from
// outside and unblocks them (those blocked when the program started stay
// blocked): some forty system calls, made once the program has shown its first
// frame instead of before it. Call before the program waits (for input, say);
// a write to the terminal that waits for it calls this itself. A signal whose
// handler cannot be installed stays blocked. Leaves errno alone when it
// succeeds; returns false with errno set when the pipe cannot be made, and
// then, on every later call too, does nothing. A no-op that returns true
// before InstallSignalHandlers.
bool InstallOutsideSignalHandlers();

// The read end of the wake-up pipe: it becomes readable when a signal is
// recorded, and stays so until ClearSignalWake. -1 before
// InstallOutsideSignalHandlers: poll skips it.
int SignalWakeFd();

// Empties the wake-up pipe, once a poll has seen it readable.
void ClearSignalWake();

// Returns and clears what was recorded, and ends the interruption of output
// that SIGTSTP, SIGTERM and SIGHUP make (see terminal_modes::InterruptOutput).
// Makes no system call when nothing was recorded.
PendingSignals TakePendingSignals();

}  // namespace keyseq
