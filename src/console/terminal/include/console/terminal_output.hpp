// Where the program's output to its terminal goes: a file description of its
// own for the terminal, non-blocking, so that a write that would wait on a
// terminal that reads nothing can give up. The description that standard
// output shares with the shell and every other program on the terminal must
// never be made non-blocking: one that a signal, a crash or a SIGKILL left so
// would make the next program's writes fail.
#pragma once

namespace keyseq {

// Opens the terminal on standard output afresh, write-only and non-blocking:
// as the controlling terminal (which anyone may open) when that is the same
// device, else by its name. Returns -1 when neither can be opened (a terminal
// that belongs to another user and is not the controlling terminal, say).
int OpenTerminalOutput();

// While it lives, standard error, when it is the terminal of `terminalFd` (a
// description from OpenTerminalOutput), writes through that description: what
// is written to a terminal that reads nothing is dropped instead of waited
// for. Nothing changes when `terminalFd` is -1 or standard error is elsewhere.
class ErrorsWithoutWaiting {
 public:
  explicit ErrorsWithoutWaiting(int terminalFd);
  ~ErrorsWithoutWaiting();
  ErrorsWithoutWaiting(const ErrorsWithoutWaiting&) = delete;
  ErrorsWithoutWaiting& operator=(const ErrorsWithoutWaiting&) = delete;

 private:
  int saved_ = -1;  // standard error's own description, while it is lent out
};

}  // namespace keyseq
