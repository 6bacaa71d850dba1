#include "console/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "console/terminal_modes.hpp"

namespace keyseq {
namespace {

std::atomic<bool> Resized{false};
std::atomic<bool> Suspend{false};
std::atomic<bool> Continued{false};
std::atomic<int> Terminate{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

int WakeRead = -1;
int WakeWrite = -1;

// The stack the handlers run on, so that a crash by stack overflow can still
// restore the terminal.
alignas(16) std::array<char, 64 * 1024> AlternateStack;

// Async-signal-safe.
void Wake() {
  const int savedErrno = errno;
  const char byte = 0;
  // A full pipe already wakes the main flow: a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(WakeWrite, &byte, 1);
  errno = savedErrno;
}

// SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP: recorded for the main flow.
// SIGTSTP, SIGTERM and SIGHUP also interrupt output, so that a write to a
// terminal that reads nothing cannot keep the main flow from them.
// Async-signal-safe.
void RecordSignal(int signal) {
  switch (signal) {
    case SIGWINCH:
      Resized.store(true);
      break;
    case SIGTSTP:
      Suspend.store(true);
      terminal_modes::InterruptOutput();
      break;
    case SIGCONT:
      // It cancels a stop asked for before it that the main flow has not
      // made yet.
      Suspend.store(false);
      Continued.store(true);
      break;
    default: {
      int none = 0;
      Terminate.compare_exchange_strong(none, signal);
      terminal_modes::InterruptOutput();
      break;
    }
  }
  Wake();
}

// Crash signals and the other signals that end the program at once: the
// terminal is restored here, since the main flow may never run again.
// Async-signal-safe.
void RestoreAndDie(int signal) {
  terminal_modes::RestoreInSignalHandler();
  DieBySignal(signal);
}

bool Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);  // a handler is never interrupted by another
  return sigaction(signal, &action, nullptr) == 0;
}

// Install for a signal whose handler only gives the terminal back before the
// program ends by it. A signal that the environment keeps for itself (valgrind
// does so with a real-time signal) refuses a handler with EINVAL: it is left
// as it is, since nothing can send it to the program.
bool InstallRestoring(int signal, int flags) {
  return Install(signal, RestoreAndDie, flags) || errno == EINVAL;
}

// Those recorded for the main flow: the first two restart what they interrupt,
// the others do not (a blocked write included, see RecordSignal).
constexpr std::array ResumingSignals = {SIGWINCH, SIGCONT};
constexpr std::array InterruptingSignals = {SIGTSTP, SIGTERM, SIGHUP};
// Every other signal whose default action ends the program: those the program
// may cause itself (crashes, a CPU time limit) and those only sent from outside.
// The real-time signals, which end it too, are added at run time.
constexpr std::array CrashSignals = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,
                                     SIGABRT, SIGSYS, SIGTRAP, SIGXCPU};
constexpr std::array EndingSignals = {
    SIGINT,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,  // also SIGPOLL
#endif
};

}  // namespace

bool InstallSignalHandlers() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  WakeRead = pipeFds[0];
  WakeWrite = pipeFds[1];

  stack_t stack{};
  stack.ss_sp = AlternateStack.data();
  stack.ss_size = AlternateStack.size();
  if (sigaltstack(&stack, nullptr) != 0) return false;

  for (const int signal : ResumingSignals) {
    if (!Install(signal, RecordSignal, SA_RESTART)) return false;
  }
  for (const int signal : InterruptingSignals) {
    if (!Install(signal, RecordSignal, 0)) return false;
  }
  for (const int signal : CrashSignals) {
    if (!InstallRestoring(signal, SA_ONSTACK)) return false;
  }
  for (const int signal : EndingSignals) {
    if (!InstallRestoring(signal, SA_ONSTACK)) return false;
  }
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (!InstallRestoring(signal, SA_ONSTACK)) return false;
  }
#endif
  // A write past the file size limit then fails with EFBIG, which the save
  // reports like any other failed write; one to a closed pipe (standard error,
  // say) fails with EPIPE instead of ending the program.
  return Install(SIGXFSZ, SIG_IGN, 0) && Install(SIGPIPE, SIG_IGN, 0);
}

int SignalWakeFd() { return WakeRead; }

void ClearSignalWake() {
  std::array<char, 64> drain;
  while (read(WakeRead, drain.data(), drain.size()) > 0) {
  }
}

PendingSignals TakePendingSignals() {
  // First, so that a signal coming from here on interrupts output again.
  terminal_modes::ResumeOutput();
  PendingSignals pending;
  pending.resized = Resized.exchange(false);
  pending.suspend = Suspend.exchange(false);
  pending.continued = Continued.exchange(false);
  pending.terminate = Terminate.exchange(0);
  return pending;
}

}  // namespace keyseq
