// The modes this program changes on its terminal, and how each is undone.
// Every change registers its undo at the place where it is made; giving the
// terminal back runs the undos in reverse order. The same undo bytes are kept
// precomputed so that a signal handler can restore the terminal too.
#pragma once

#include <termios.h>

#include <string_view>

namespace keyseq::terminal_modes {

// For a signal that ends or stops the program, which the main flow must reach
// even when the terminal reads nothing: every write to the terminal that would
// wait, the one under way included, gives up with errno EINTR, part of the
// bytes perhaps written (Change, Send and GiveBack give up so). The signal
// itself wakes a write that waits. Async-signal-safe.
void InterruptOutput();

// Ends InterruptOutput: writes wait for the terminal again.
void ResumeOutput();

// Sets what a write without a deadline (GiveBack, Change, Send, EndBatch)
// calls each time before it waits for the terminal to take its bytes: the
// main flow's writes only, never a signal handler's. Default: nothing.
void SetBeforeWaiting(void (*hook)());

// Saves the settings of the terminal on `inputFd`, `saved` as the caller has
// just read them (tcgetattr), and switches it to raw bytes:
// no echo, no line editing, no signal or flow-control characters, no CR/LF
// translation in either direction. Later escape sequences go to `outputFd`:
// best a non-blocking file description of the program's own for the terminal,
// which a write that would wait leaves at once. On a blocking one (standard
// output, shared with the shell, which must never be made non-blocking) only
// the signal that interrupts output wakes a write that waits; should it come
// just before the write begins, the write waits for the terminal.
// `input`: whether keys typed but not read yet are discarded. Returns false
// with errno set when the terminal refused; nothing is changed then.
// Pre: the terminal is not taken.
enum class Input : bool { Discard, Keep };
bool TakeRaw(int inputFd, int outputFd, Input input, const termios& saved);

// Writes `enable` and registers `undo` (a string literal: it is kept by
// reference). Returns false with errno set when the write failed; the undo is
// registered anyway, as part of `enable` may have reached the terminal.
// Pre: the terminal is taken.
bool Change(std::string_view enable, std::string_view undo);

// Writes bytes that change no mode (frames, queries). Pre: the terminal is taken.
bool Send(std::string_view bytes);

// Between BeginBatch and EndBatch, Change and Send gather their bytes (the
// undo is registered at once, as ever) and EndBatch writes them in one write,
// so that taking the terminal costs one system call instead of one a mode.
// EndBatch returns false with errno set when that write failed. A Change or
// Send whose bytes would not fit ends the batch and writes at once.
void BeginBatch();
bool EndBatch();

// Runs every registered undo in reverse order, the saved settings last.
// Idempotent. Returns false with errno set when a step failed (or gave up, see
// InterruptOutput); the remaining steps still run.
bool GiveBack();

// Whether the terminal is taken (TakeRaw succeeded and GiveBack has not run).
bool Taken();

// Whether the terminal's settings are no longer those TakeRaw made (or cannot
// be read): someone else changed them, as a shell does while the program is
// stopped. Pre: the terminal is taken.
bool SettingsChanged();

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
