#include "console/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/command_keys.hpp"
#include "console/key_decoder.hpp"
#include "console/key_protocol.hpp"
#include "console/renderer.hpp"
#include "console/signals.hpp"
#include "console/terminal_modes.hpp"
#include "console/terminal_output.hpp"

namespace keyseq {
namespace {

using Clock = std::chrono::steady_clock;

void (*TerminationHook)(int signal) = nullptr;

bool MonochromeWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && noColor[0] != '\0';
}

std::string_view TerminalName() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

bool OnLinuxConsole() { return TerminalName() == "linux"; }

// A terminal that says it can only print lines (TERM=dumb) cannot show the
// editor. A missing or empty TERM says nothing of the kind: such a terminal is
// taken like any other.
bool DumbTerminal() { return TerminalName() == "dumb"; }

// For a way out: from here to the end of the program the terminal's signal
// keys (Ctrl+C, Ctrl+\ and Ctrl+Z), live again once the terminal is given
// back, can no longer end or stop it, so that it ends as it meant to.
void HoldTerminalSignals() {
  sigset_t keys;
  sigemptyset(&keys);
  sigaddset(&keys, SIGINT);
  sigaddset(&keys, SIGQUIT);
  sigaddset(&keys, SIGTSTP);
  sigprocmask(SIG_BLOCK, &keys, nullptr);  // cannot fail with these arguments
}

// Appends the notice shown instead of the screen on a terminal of `cols` x
// `rows` cells, wrapped at word boundaries to fit.
void AppendSizeNotice(int cols, int rows, std::string& out) {
  char text[96];
  const int length = std::snprintf(
      text, sizeof text, "keyseq needs a terminal of %d \u00D7 %d; this one is %d \u00D7 %d",
      ScreenWidth, ScreenHeight, cols, rows);
  std::string_view rest(text, static_cast<std::size_t>(length));
  // Width in columns of a UTF-8 text of single-width characters.
  auto width = [](std::string_view s) {
    int n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  // The byte length of the first `columns` characters of `s`.
  auto prefix = [](std::string_view s, int columns) {
    std::size_t i = 0;
    while (i < s.size() && columns > 0) {
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      --columns;
    }
    return i;
  };
  out += "\x1B[0m";    // normal colours
  out += "\x1B[H";     // cursor home
  out += "\x1B[2J";    // clear the terminal
  out += "\x1B[?25l";  // hide the cursor
  for (int row = 0; row < rows && !rest.empty(); ++row) {
    std::size_t take = rest.size();
    if (width(rest) > cols) {
      take = prefix(rest, cols);
      const std::size_t space = rest.substr(0, take + 1).rfind(' ');
      if (space != std::string_view::npos && space > 0) take = space;
    }
    if (row > 0) out += "\r\n";
    out += rest.substr(0, take);
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
}

class Terminal final : public ConsoleDevice {
 public:
  Terminal()
      : decoder_(0x7F, KeypadSs3OfTerminal(TerminalName())),
        renderer_(MonochromeWanted()),
        linuxConsole_(OnLinuxConsole()) {
    if (DumbTerminal()) {
      std::fputs("keyseq: this terminal (TERM=dumb) cannot show the editor\n", stderr);
      std::exit(2);
    }
    if (!InstallSignalHandlers()) Fatal("cannot install the signal handlers");
    outputFd_ = OpenTerminalOutput();
    frame_.reserve(64 * 1024);
    // What was typed before the program took the terminal (late replies to
    // another program's queries, say) is not for it.
    Take(terminal_modes::Input::Discard);
    started_ = true;
  }

  ConsoleKey ReadKey(Screen& screen) override {
    for (;;) {
      HandleSignals();
      if (const std::optional<ConsoleKey> key = NextKey()) return *key;
      // After a burst of input (a paste) more may have come meanwhile: decode it
      // before drawing. A typed key comes alone and is shown at once.
      if (lastReadSize_ >= BurstBytes && Poll(0)) continue;
      Present(screen);
      const std::optional<std::chrono::milliseconds> wait = decoder_.TimeToWait();
      Poll(wait ? static_cast<int>(wait->count()) : -1);
    }
  }

  void Restore() override {
    HoldTerminalSignals();
    GiveBack();
  }

  void WriteStandardOutput(std::string_view bytes) override {
    if (!terminal_modes::WriteAll(STDOUT_FILENO, bytes)) {
      std::fprintf(stderr, "keyseq: cannot write to standard output: %s\n", std::strerror(errno));
    }
  }

  [[noreturn]] void Exit(int status) override { std::exit(status); }

 private:
  // Ends the program with status 2 and `what` on standard error.
  [[noreturn]] static void Fatal(const char* what) {
    const int error = errno;
    HoldTerminalSignals();
    terminal_modes::GiveBack();
    std::fprintf(stderr, "keyseq: %s: %s\n", what, std::strerror(error));
    std::exit(2);
  }

  // The terminal cannot be taken. At start-up nothing is lost: status 2. Later
  // (taking it again after a stop) the list may hold unsaved work, so this is
  // a lost terminal, which lets the termination hook save it.
  [[noreturn]] void CannotTake(const char* what) {
    if (started_) TerminalLost();
    Fatal(what);
  }

  // The terminal's erase character, which the decoder reads as Backspace.
  std::uint8_t EraseCharacter() {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) CannotTake("cannot read the terminal's settings");
    return settings.c_cc[VERASE];
  }

  // Takes the terminal: raw input, the alternate screen, the cursor hidden,
  // bracketed paste, and the key protocol query. The replies come later, as
  // decoded input (see NextKey). Input the decoder held from before is
  // forgotten, as the terminal discarded what was not read when it was given
  // back, and the erase character is read afresh: the shell may have changed
  // it. `input`: whether keys typed and not read yet are discarded.
  void Take(terminal_modes::Input input) {
    decoder_.Reset(EraseCharacter());
    if (!terminal_modes::TakeRaw(STDIN_FILENO, outputFd_ >= 0 ? outputFd_ : STDOUT_FILENO, input)) {
      CannotTake("cannot set up the terminal");
    }
    terminal_modes::BeginBatch();                       // the modes and the queries in one write
    bool ok = terminal_modes::Change("\x1B[?1049h",     // enter the alternate screen
                                     "\x1B[?1049l") &&  // leave the alternate screen
              terminal_modes::Change("", "\x1B[0m") &&  // the renderer's colours: SGR reset
              terminal_modes::Change("\x1B[?25l",       // hide the cursor
                                     "\x1B[0 q"         // the terminal's own cursor shape
                                     "\x1B[?25h") &&    // show the cursor
              terminal_modes::Change("\x1B[?2004h",     // bracketed paste on
                                     "\x1B[?2004l") &&  // bracketed paste off
              handshake_.Start(linuxConsole_);
    ok = terminal_modes::EndBatch() && ok;
    // A write cut short by a signal to end or stop: the main flow acts on it
    // next, and the modes changed so far are registered.
    if (!ok && !OutputInterrupted()) CannotTake("cannot write to the terminal");
    answerOutstanding_ = true;
    QuerySize();
    Repaint();
  }

  // Gives the terminal back once the answers to its queries are in (see
  // AwaitAnswers). The terminal may already be gone, or read nothing while a
  // signal interrupts output: nothing more can be done then.
  void GiveBack() {
    AwaitAnswers();
    terminal_modes::GiveBack();
  }

  // Before the terminal is given back: waits for the answer to the device
  // attributes query while it is outstanding, a tenth of a second at most, and
  // swallows what comes meanwhile, so that a late answer does not reach the
  // shell. Keys typed meanwhile go with it, as the terminal discards the keys
  // not read when it is given back.
  void AwaitAnswers() {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(100);
    while (answerOutstanding_) {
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
        if (input->kind == DecodedInput::Kind::DeviceAttributesReply) answerOutstanding_ = false;
      }
    }
  }

  // Acts on the signals recorded since the last look. The terminal is taken
  // again only after a real stop, and then without discarding what was typed.
  void HandleSignals() {
    PendingSignals pending = TakePendingSignals();
    if (pending.terminate != 0) Terminate(pending.terminate);
    if (pending.suspend) {
      pending.resized = Suspend() || pending.resized;
    } else if (pending.continued && terminal_modes::SettingsChanged()) {
      // Stopped by someone else (SIGSTOP cannot be caught), and a shell took
      // the terminal meanwhile: it is taken afresh.
      GiveBack();
    } else if (pending.continued) {
      // A SIGCONT to the running program, or after a stop by someone else
      // while nobody changed the terminal: it stays taken and every typed key
      // is kept. The screen is painted again in case something wrote on it.
      Repaint();
    }
    if (!terminal_modes::Taken()) Take(terminal_modes::Input::Keep);
    if (pending.resized) {
      QuerySize();
      Repaint();
    }
  }

  // For a SIGTSTP: gives the terminal back and stops. A SIGCONT that comes
  // before the stop cancels it, since none would come after it; a SIGTSTP
  // after that SIGCONT asks again. Returns whether the terminal was resized.
  bool Suspend() {
    // Giving the terminal back waits for it, unless a signal to end comes.
    GiveBack();
    const PendingSignals givingBack = TakePendingSignals();
    if (givingBack.terminate != 0) Terminate(givingBack.terminate);
    bool resized = givingBack.resized;
    if (givingBack.suspend || !givingBack.continued) {
      raise(SIGSTOP);  // SIGTSTP would be discarded in an orphaned process group
      // Continued: the SIGCONT handler has run.
      const PendingSignals meanwhile = TakePendingSignals();
      if (meanwhile.terminate != 0) Terminate(meanwhile.terminate);
      resized = resized || meanwhile.resized;
    }
    return resized;
  }

  // Gives the terminal back, lets the hook save, and ends by `signal`. The
  // terminal may read nothing (the reason the program is ending, perhaps):
  // neither giving it back nor the hook's messages wait on it for long.
  [[noreturn]] void Terminate(int signal) {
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

  // After a write to the terminal failed: whether it only gave up because a
  // signal to end or stop interrupted output (see ReadKey and HandleSignals).
  static bool OutputInterrupted() { return errno == EINTR; }

  // The terminal hung up or cannot be written: as good as SIGHUP.
  [[noreturn]] void TerminalLost() { Terminate(SIGHUP); }

  // The next key from the decoded input, if any; hands the replies to the
  // handshake. A terminal that cannot be written is lost; a write cut short
  // for a signal is acted on next.
  std::optional<ConsoleKey> NextKey() {
    while (const std::optional<DecodedInput> input = decoder_.Next()) {
      if (input->kind == DecodedInput::Kind::DeviceAttributesReply) answerOutstanding_ = false;
      if (input->kind == DecodedInput::Kind::Key) {
        if (const std::optional<KeyOrCommand> key = ToKeyOrCommand(input->event)) {
          // The decoder runs dry before every read: the key's bytes came with the last one.
          return ConsoleKey{*key, lastRead_, decoder_.PasteOfLast()};
        }
        continue;
      }
      if (!handshake_.OnReply(*input) && !OutputInterrupted()) TerminalLost();
      decoder_.SetProtocol(handshake_.Protocol());
    }
    return std::nullopt;
  }

  // Waits up to `timeoutMs` (-1: without limit) for input or a signal, and
  // feeds what the terminal sent to the decoder. When no input came, tells the
  // decoder how much time has passed. Returns whether input or a signal came.
  bool Poll(int timeoutMs) {
    std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0},
                                 pollfd{SignalWakeFd(), POLLIN, 0}};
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
    const bool signalled = ready > 0 && fds[1].revents != 0;
    if (signalled) ClearSignalWake();
    return fed || signalled || ready < 0;
  }

  // Brings the terminal up to date with `screen` in one write, or shows the
  // size notice when the terminal is too small for it.
  void Present(Screen& screen) {
    frame_.clear();
    if (TooSmall()) {
      if (!noticeShown_) {
        AppendSizeNotice(cols_, rows_, frame_);
        noticeShown_ = true;
      }
      if (screen.pendingBells > 0) frame_ += '\a';  // bell
    } else {
      renderer_.Render(screen, frame_);
    }
    if (!frame_.empty() && !terminal_modes::Send(frame_)) {
      if (!OutputInterrupted()) TerminalLost();
      // Cut short for a signal to end or stop: the frame is lost, and a later
      // one repaints everything.
      Repaint();
    }
    screen.pendingBells = 0;
  }

  // Reads the terminal's size; an unknown size counts as big enough.
  void QuerySize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
      cols_ = size.ws_col;
      rows_ = size.ws_row;
    } else {
      cols_ = 0;
      rows_ = 0;
    }
    renderer_.SetTerminalWidth(cols_);
  }

  // The next frame repaints the whole screen (or the size notice) afresh.
  void Repaint() {
    renderer_.Invalidate();
    noticeShown_ = false;
  }

  bool TooSmall() const {
    return cols_ > 0 && rows_ > 0 && (cols_ < ScreenWidth || rows_ < ScreenHeight);
  }

  KeyDecoder decoder_;
  KeyProtocolHandshake handshake_;
  Renderer renderer_;
  const bool linuxConsole_;
  // The program's own description of the terminal, for its output; -1 when
  // there is none and standard output's serves (see OpenTerminalOutput).
  int outputFd_ = -1;
  bool started_ = false;            // the terminal was taken once, at start-up
  bool answerOutstanding_ = false;  // the device attributes query is not answered yet
  bool noticeShown_ = false;        // the terminal shows the size notice
  int cols_ = 0;
  int rows_ = 0;
  Clock::time_point lastInput_ = Clock::now();  // of the last Feed or Elapse
  Clock::time_point lastRead_ = lastInput_;     // of the last Feed
  // Input of at least this many bytes in one read is a burst (see ReadKey): a
  // typed key, even in the kitty protocol, takes fewer.
  static constexpr std::size_t BurstBytes = 64;
  std::size_t lastReadSize_ = 0;  // the bytes of the last read of input
  std::string frame_;             // the bytes of one presentation
  // Not value-initialized: zeroing it in the constructor would touch all its
  // pages at start-up, while read() only touches what it fills.
  std::array<std::uint8_t, 64 * 1024> input_;
};

void RestoreAtExit() {
  terminal_modes::GiveBack();
  terminal_modes::ResumeOutput();  // a signal may have interrupted output since
}

}  // namespace

ConsoleDevice& OpenTerminal() {
  static Terminal terminal;
  static const bool registered = std::atexit(RestoreAtExit) == 0;
  if (!registered) {
    terminal.Restore();
    std::fprintf(stderr, "keyseq: cannot register the exit handler\n");
    std::exit(2);
  }
  return terminal;
}

void SetTerminationHook(void (*hook)(int signal)) { TerminationHook = hook; }

}  // namespace keyseq
