#include "console/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "console/terminal_modes.hpp"

namespace keyseq {
namespace {

std::atomic<bool> Resized{false};
std::atomic<bool> Suspend{false};
std::atomic<bool> Continued{false};
std::atomic<int> Terminate{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The wake-up pipe; -1 until InstallOutsideSignalHandlers makes it.
int WakeRead = -1;
std::atomic<int> WakeWrite{-1};

// The stack the handlers run on, so that a crash by stack overflow can still
// restore the terminal.
alignas(16) std::array<char, 64 * 1024> AlternateStack;

// Async-signal-safe.
void Wake() {
  const int savedErrno = errno;
  const char byte = 0;
  // A full pipe already wakes the main flow, and before there is a pipe the
  // main flow looks at the flags before it first waits: a failed write loses
  // nothing.
  [[maybe_unused]] const ssize_t written = write(WakeWrite.load(), &byte, 1);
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
// may cause itself (crashes, a CPU time limit), those of the terminal's keys
// (which can come before the terminal is raw) and those only sent from outside.
constexpr std::array CrashSignals = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,
                                     SIGABRT, SIGSYS, SIGTRAP, SIGXCPU};
constexpr std::array KeySignals = {SIGINT, SIGQUIT};
constexpr std::array OutsideSignals = {
    SIGALRM,   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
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

// Calls `each` with every signal only sent from outside: OutsideSignals and
// the real-time signals, which end the program too.
template <typename Each>
void ForEachOutsideSignal(Each each) {
  for (const int signal : OutsideSignals) each(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
}

// The signals only sent from outside that InstallSignalHandlers blocked and
// InstallOutsideSignalHandlers unblocks: those not blocked already when the
// program started.
sigset_t OutsideUnblocked;
// What InstallOutsideSignalHandlers has done: nothing yet, all of it, or it
// could not make the pipe.
enum class Outside : std::uint8_t { Deferred, Installed, Failed };
Outside OutsideState = Outside::Installed;  // nothing to do before InstallSignalHandlers
int OutsideError = 0;                       // errno of the failure

}  // namespace

bool InstallSignalHandlers() {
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
  for (const int signal : KeySignals) {
    if (!InstallRestoring(signal, SA_ONSTACK)) return false;
  }
  // A write past the file size limit then fails with EFBIG, which the save
  // reports like any other failed write; one to a closed pipe (standard error,
  // say) fails with EPIPE instead of ending the program.
  if (!Install(SIGXFSZ, SIG_IGN, 0) || !Install(SIGPIPE, SIG_IGN, 0)) return false;
  // The signals only sent from outside are held, in one system call, until
  // their handlers come (see InstallOutsideSignalHandlers).
  sigset_t outside;
  sigemptyset(&outside);
  ForEachOutsideSignal([&](int signal) { sigaddset(&outside, signal); });
  sigset_t before;
  if (sigprocmask(SIG_BLOCK, &outside, &before) != 0) return false;
  OutsideUnblocked = outside;
  ForEachOutsideSignal([&](int signal) {
    if (sigismember(&before, signal) == 1) sigdelset(&OutsideUnblocked, signal);
  });
  OutsideState = Outside::Deferred;
  // A write that waits for the terminal is a wait too.
  terminal_modes::SetBeforeWaiting([] { InstallOutsideSignalHandlers(); });
  return true;
}

bool InstallOutsideSignalHandlers() {
  if (OutsideState == Outside::Failed) errno = OutsideError;
  if (OutsideState != Outside::Deferred) return OutsideState == Outside::Installed;
  const int savedErrno = errno;  // left as it was on success: a write that waits calls this
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    OutsideError = errno;
    OutsideState = Outside::Failed;
    return false;
  }
  WakeRead = pipeFds[0];
  WakeWrite.store(pipeFds[1]);
  // A signal recorded before there was a pipe woke nobody.
  if (Resized.load() || Suspend.load() || Continued.load() || Terminate.load() != 0) Wake();
  ForEachOutsideSignal([](int signal) {
    // Without its handler the signal stays held: it cannot end the program
    // with the terminal taken.
    if (!InstallRestoring(signal, SA_ONSTACK)) sigdelset(&OutsideUnblocked, signal);
  });
  OutsideState = Outside::Installed;
  // A signal held meanwhile is delivered now: it restores the terminal and
  // ends the program.
  sigprocmask(SIG_UNBLOCK, &OutsideUnblocked, nullptr);  // cannot fail with these arguments
  errno = savedErrno;
  return true;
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
