// The modes this program changes on its terminal, and how each is undone.
// Every change registers its undo at the place where it is made; giving the
// terminal back runs the undos in reverse order. The same undo bytes are kept
// precomputed so that a signal handler can restore the terminal too.
#pragma once

#include <string_view>

namespace keyseq::terminal_modes {

// Writes all of `bytes` to `fd`, retrying after EINTR, short writes and (for a
// non-blocking descriptor) EAGAIN. Returns false with errno set on failure;
// while output is interrupted (see InterruptOutput), a write to the terminal
// that would have to wait gives up: false with errno EINTR, part of the bytes
// perhaps written. Async-signal-safe.
bool WriteAll(int fd, std::string_view bytes);

// For a signal that ends or stops the program, which the main flow must reach
// even when the terminal reads nothing: makes the terminal's output descriptor
// non-blocking, so that every write to it that would wait, the one under way
// included, gives up (see WriteAll; Change, Send and GiveBack give up too).
// Async-signal-safe.
void InterruptOutput();

// Ends InterruptOutput: the output descriptor has its own flags back and writes
// wait for the terminal again. Makes no system call when output was not
// interrupted.
void ResumeOutput();

// Saves the settings of the terminal on `inputFd` and switches it to raw bytes:
// no echo, no line editing, no signal or flow-control characters, no CR/LF
// translation in either direction. Later escape sequences go to `outputFd`.
// Returns false with errno set when the terminal refused; nothing is changed then.
// Pre: the terminal is not taken.
bool TakeRaw(int inputFd, int outputFd);

// Writes `enable` and registers `undo` (a string literal: it is kept by
// reference). Returns false with errno set when the write failed; the undo is
// registered anyway, as part of `enable` may have reached the terminal.
// Pre: the terminal is taken.
bool Change(std::string_view enable, std::string_view undo);

// Writes bytes that change no mode (queries). Pre: the terminal is taken.
bool Send(std::string_view bytes);

// Runs every registered undo in reverse order, the saved settings last.
// Idempotent. Returns false with errno set when a step failed (or gave up, see
// InterruptOutput); the remaining steps still run.
bool GiveBack();

// Whether the terminal is taken (TakeRaw succeeded and GiveBack has not run).
bool Taken();

// GiveBack for a program about to end, whose terminal may read nothing: waits
// a second at most, in all, for the terminal to take the undo bytes, and puts
// the saved settings back in any case. Leaves output interrupted, so that what
// is written before the end does not wait on the terminal either: call
// ResumeOutput last.
bool GiveBackAtEnd();

// Writes the undo bytes of the modes in force and puts back the saved
// settings, for a handler of a signal that ends the program. Waits a second at
// most for the terminal to take the bytes. Async-signal-safe.
void RestoreInSignalHandler();

}  // namespace keyseq::terminal_modes
