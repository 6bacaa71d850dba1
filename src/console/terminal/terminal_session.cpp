#include "console/terminal_session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/signals.hpp"
#include "console/terminal_modes.hpp"
#include "console/terminal_output.hpp"

namespace keyseq {
namespace {

void (*TerminationHook)(int signal) = nullptr;

std::string_view TerminalName() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

// From here to the end of the program the terminal's signal keys (Ctrl+C,
// Ctrl+\ and Ctrl+Z), live again once the terminal is given back, can no
// longer end or stop it.
void HoldTerminalSignals() {
  sigset_t keys;
  sigemptyset(&keys);
  sigaddset(&keys, SIGINT);
  sigaddset(&keys, SIGQUIT);
  sigaddset(&keys, SIGTSTP);
  sigprocmask(SIG_BLOCK, &keys, nullptr);  // cannot fail with these arguments
}

// Stops the program as the terminal's stop key would: by SIGTSTP with its
// default action, which the kernel discards in an orphaned process group. No
// shell is left there to continue the program, and a signal to end it (the
// SIGHUP of the shell's end) would wait for ever behind the stop. Returns
// once continued, or at once when the stop was discarded.
void StopAsTheStopKeyWould() {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction handler {};
  if (sigaction(SIGTSTP, &stop, &handler) != 0) return;
  raise(SIGTSTP);  // delivered before raise returns: the program is stopped, or not
  sigaction(SIGTSTP, &handler, nullptr);
}

// At exit, whatever way it came: the terminal goes back.
void RestoreAtExit() {
  terminal_modes::GiveBack();
  terminal_modes::ResumeOutput();  // a signal may have interrupted output since
}

// After a write to the terminal failed: whether it only gave up because a
// signal to end or stop interrupted output (acted on at the next Next).
bool OutputInterrupted() { return errno == EINTR; }

}  // namespace

TerminalSession::TerminalSession(SessionOptions options)
    : options_(options),
      decoder_(0x7F, KeypadSs3OfTerminal(TerminalName())),
      linuxConsole_(TerminalName() == "linux") {
  decoder_.ReportDropped(options.reportDropped);
}

bool TerminalSession::Start() {
  // A terminal that says it can only print lines (TERM=dumb) cannot show a
  // mode. A missing or empty TERM says nothing of the kind.
  if (TerminalName() == "dumb") {
    std::fprintf(stderr, "keyseq: this terminal (TERM=dumb) cannot show %s\n", options_.shows);
    return false;
  }
  if (!InstallSignalHandlers()) return CannotTake("cannot install the signal handlers");
  if (std::atexit(RestoreAtExit) != 0) {
    errno = 0;
    std::fprintf(stderr, "keyseq: cannot register the exit handler\n");
    return false;
  }
  outputFd_ = OpenTerminalOutput();
  // What was typed before the program took the terminal (late replies to
  // another program's queries, say) is not for it.
  if (!Take(true)) return false;
  started_ = true;
  return true;
}

// With the reason on standard error, gives the terminal back and returns false.
// At start-up nothing is lost. Later (taking it again after a stop) the
// program may hold unsaved work: it is a lost terminal, which lets the
// termination hook save it.
bool TerminalSession::CannotTake(const char* what) {
  if (started_) TerminalLost();
  const int error = errno;
  terminal_modes::GiveBack();
  std::fprintf(stderr, "keyseq: %s: %s\n", what, std::strerror(error));
  return false;
}

// Takes the terminal: raw input, the modes, the key protocol queries. Input
// the decoder held from before is forgotten, as the terminal discarded what
// was not read when it was given back, and the erase character is read
// afresh: the shell may have changed it. `atStart`: keys typed and not read
// yet are discarded.
bool TerminalSession::Take(bool atStart) {
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) {
    return CannotTake("cannot read the terminal's settings");
  }
  decoder_.Reset(settings.c_cc[VERASE]);
  lastReadSize_ = 0;
  if (!terminal_modes::TakeRaw(
          STDIN_FILENO, outputFd_ >= 0 ? outputFd_ : STDOUT_FILENO,
          atStart ? terminal_modes::Input::Discard : terminal_modes::Input::Keep, settings)) {
    return CannotTake("cannot set up the terminal");
  }
  terminal_modes::BeginBatch();  // the modes and the queries in one write
  bool ok = true;
  if (options_.fullScreen) {
    ok = terminal_modes::Change("\x1B[?1049h",     // enter the alternate screen
                                "\x1B[?1049l") &&  // leave the alternate screen
         terminal_modes::Change("", "\x1B[0m") &&  // the renderer's colours: SGR reset
         terminal_modes::Change("\x1B[?25l",       // hide the cursor
                                "\x1B[0 q"         // the terminal's own cursor shape
                                "\x1B[?25h");      // show the cursor
  }
  ok = ok &&
       terminal_modes::Change("\x1B[?2004h",     // bracketed paste on
                              "\x1B[?2004l") &&  // bracketed paste off
       handshake_.Start(linuxConsole_);
  ok = terminal_modes::EndBatch() && ok;
  // A write cut short by a signal to end or stop: the next Next acts on it,
  // and the modes changed so far are registered.
  if (!ok && !OutputInterrupted()) return CannotTake("cannot write to the terminal");
  QuerySize();
  return true;
}

bool TerminalSession::End() {
  HoldTerminalSignals();
  AwaitAnswers();
  return terminal_modes::GiveBack();
}

// Before the terminal is given back: waits for the replies still outstanding,
// a tenth of a second at most, and swallows what comes meanwhile, so that a
// late reply does not reach the shell. Keys typed meanwhile go with it, as the
// terminal discards the keys not read when it is given back.
void TerminalSession::AwaitAnswers() {
  if (!terminal_modes::Taken()) return;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(100);
  while (!handshake_.Settled()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t got = read(STDIN_FILENO, input_.data(), input_.size());
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;  // gone
    if (got < 0) continue;
    decoder_.Feed(std::span<const std::uint8_t>(input_.data(), static_cast<std::size_t>(got)));
    while (const std::optional<DecodedInput> input = decoder_.Next()) {
      // A write the handshake makes now (the modifyOtherKeys query) is undone
      // with the rest; if it fails, the terminal is given back all the same.
      if (input->kind != DecodedInput::Kind::Key) handshake_.OnReply(*input);
    }
  }
}

std::optional<SessionEvent> TerminalSession::Next(Clock::time_point until) {
  for (;;) {
    if (const std::optional<SessionEvent> event = HandleSignals()) return event;
    if (const std::optional<DecodedInput> input = decoder_.Next()) {
      if (input->kind != DecodedInput::Kind::Key && input->kind != DecodedInput::Kind::Dropped) {
        if (!handshake_.OnReply(*input) && !OutputInterrupted()) TerminalLost();
        decoder_.SetProtocol(handshake_.Protocol());
      }
      return SessionEvent{SessionEvent::Kind::Input, *input};
    }
    // After a burst of input (a paste) more may have come meanwhile: it is
    // decoded before the owner draws. A typed key comes alone.
    if (lastReadSize_ >= BurstBytes && Poll(0)) continue;
    if (until == Now) return std::nullopt;
    int timeout = -1;
    if (until != Forever) {
      const Clock::time_point now = Clock::now();
      if (until <= now) return std::nullopt;
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    }
    if (const std::optional<std::chrono::milliseconds> wait = decoder_.TimeToWait()) {
      const int escWait = static_cast<int>(wait->count());
      if (timeout < 0 || escWait < timeout) timeout = escWait;
    }
    Poll(timeout);
  }
}

// Acts on the signals recorded since the last look. The terminal is taken
// again only after a real stop, and then without discarding what was typed.
std::optional<SessionEvent> TerminalSession::HandleSignals() {
  PendingSignals pending = TakePendingSignals();
  if (pending.terminate != 0) Terminate(pending.terminate);
  if (pending.suspend) {
    pending.resized = Suspend() || pending.resized;
  } else if (pending.continued && terminal_modes::SettingsChanged()) {
    // Stopped by someone else (SIGSTOP cannot be caught), and a shell took
    // the terminal meanwhile: it is taken afresh.
    AwaitAnswers();
    terminal_modes::GiveBack();
  }
  if (!terminal_modes::Taken()) {
    if (!Take(false)) TerminalLost();
    return SessionEvent{SessionEvent::Kind::Retaken};
  }
  if (pending.resized) {
    QuerySize();
    return SessionEvent{SessionEvent::Kind::Resized};
  }
  // A SIGCONT to the running program, or after a stop by someone else while
  // nobody changed the terminal: it stays taken and every typed key is kept.
  if (pending.continued) return SessionEvent{SessionEvent::Kind::Continued};
  return std::nullopt;
}

// For a SIGTSTP: gives the terminal back and stops. A SIGCONT that comes
// before the stop cancels it, since none would come after it; a SIGTSTP after
// that SIGCONT asks again. Returns whether the terminal was resized.
bool TerminalSession::Suspend() {
  // Giving the terminal back waits for it, unless a signal to end comes.
  AwaitAnswers();
  terminal_modes::GiveBack();
  const PendingSignals givingBack = TakePendingSignals();
  if (givingBack.terminate != 0) Terminate(givingBack.terminate);
  bool resized = givingBack.resized;
  if (givingBack.suspend || !givingBack.continued) {
    StopAsTheStopKeyWould();
    // Continued (the SIGCONT handler has run), or never stopped.
    const PendingSignals meanwhile = TakePendingSignals();
    if (meanwhile.terminate != 0) Terminate(meanwhile.terminate);
    resized = resized || meanwhile.resized;
  }
  return resized;
}

// Gives the terminal back, lets the hook save, and ends by `signal`. The
// terminal may read nothing (the reason the program is ending, perhaps):
// neither giving it back nor the hook's messages wait on it for long.
void TerminalSession::Terminate(int signal) {
  HoldTerminalSignals();  // a Ctrl+C cannot cut the hook's save short either
  AwaitAnswers();
  terminal_modes::GiveBackAtEnd();
  if (TerminationHook != nullptr) {
    const ErrorsWithoutWaiting errors(outputFd_);
    TerminationHook(signal);
  }
  terminal_modes::ResumeOutput();
  DieBySignal(signal);
}

// The terminal hung up or cannot be written: as good as SIGHUP.
void TerminalSession::TerminalLost() { Terminate(SIGHUP); }

bool TerminalSession::Write(std::string_view bytes) {
  if (bytes.empty() || terminal_modes::Send(bytes)) return true;
  if (!OutputInterrupted()) TerminalLost();
  return false;
}

// Waits up to `timeoutMs` (-1: without limit) for input or a signal, and
// feeds what the terminal sent to the decoder. When no input came, tells the
// decoder how much time has passed. Returns whether input or a signal came.
bool TerminalSession::Poll(int timeoutMs) {
  // Before the program first waits, when nothing has been read yet: nothing
  // is lost when it ends as if the handlers had failed at the start.
  if (timeoutMs != 0 && !InstallOutsideSignalHandlers()) {
    const int error = errno;
    terminal_modes::GiveBack();
    std::fprintf(stderr, "keyseq: cannot install the signal handlers: %s\n", std::strerror(error));
    std::exit(2);
  }
  std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{SignalWakeFd(), POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR) TerminalLost();
  bool fed = false;
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    const ssize_t got = read(STDIN_FILENO, input_.data(), input_.size());
    if (got > 0) {
      decoder_.Feed(std::span<const std::uint8_t>(input_.data(), static_cast<std::size_t>(got)));
      lastInput_ = Clock::now();
      lastRead_ = lastInput_;
      lastReadSize_ = static_cast<std::size_t>(got);
      fed = true;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      TerminalLost();  // end of file or an error: the terminal is gone
    }
  }
  if (!fed && decoder_.TimeToWait()) {
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastInput_);
    if (elapsed.count() > 0) {
      decoder_.Elapse(elapsed);
      lastInput_ = now;
    }
  }
  // The pipe stays readable until emptied: left full, every later poll would
  // return at once and no Esc would ever time out. The signal itself is taken
  // from its flag next.
  const bool signalled = ready > 0 && fds[1].revents != 0;
  if (signalled) ClearSignalWake();
  return fed || signalled || ready < 0;
}

// Reads the terminal's size; 0 x 0 when unknown.
void TerminalSession::QuerySize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    cols_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    cols_ = 0;
    rows_ = 0;
  }
}

void SetTerminationHook(void (*hook)(int signal)) { TerminationHook = hook; }

}  // namespace keyseq
