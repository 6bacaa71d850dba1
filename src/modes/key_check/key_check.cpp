#include "key_check/key_check.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_codes.hpp"
#include "console/key_decoder.hpp"
#include "console/key_protocol.hpp"
#include "console/signals.hpp"
#include "console/terminal_modes.hpp"
#include "key_check/key_descriptions.hpp"

namespace keyseq {
namespace {

using Clock = std::chrono::steady_clock;

// How long the check waits for the terminal's replies before its first line.
constexpr std::chrono::milliseconds ReplyWait{1000};
constexpr int EscPressesToEnd = 3;
constexpr std::size_t NoteIndent = 4;  // of the lines that explain a key's line

std::string_view TerminalName() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

class KeyCheck {
 public:
  KeyCheck()
      : decoder_(0x7F, KeypadSs3OfTerminal(TerminalName())),
        linuxConsole_(TerminalName() == "linux") {
    decoder_.ReportDropped(true);
  }

  int Run() {
    if (!Take(terminal_modes::Input::Discard)) return 2;
    for (;;) {
      HandleSignals();
      while (const std::optional<DecodedInput> input = decoder_.Next()) {
        if (Show(*input)) {
          out_ += "Three Esc presses in a row: the end.\r\n";
          Flush();
          if (!terminal_modes::GiveBack()) {
            std::fprintf(stderr, "keyseq: cannot give the terminal back: %s\n",
                         std::strerror(errno));
            return 2;
          }
          return 0;
        }
      }
      Flush();
      const std::optional<std::chrono::milliseconds> wait = decoder_.TimeToWait();
      Wait(wait ? static_cast<int>(wait->count()) : -1);
    }
  }

 private:
  // Takes the terminal and writes the first line once the replies have come
  // (or after ReplyWait). Returns false, with the reason on standard error and
  // the terminal given back, when it cannot be taken. `input`: whether keys
  // typed and not read yet are discarded (at start-up, not after a stop).
  bool Take(terminal_modes::Input input) {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
      return Refuse("cannot read the terminal's settings");
    }
    decoder_.Reset(settings.c_cc[VERASE]);
    if (!terminal_modes::TakeRaw(STDIN_FILENO, STDOUT_FILENO, input)) {
      return Refuse("cannot set up the terminal");
    }
    terminal_modes::BeginBatch();                       // the modes and the queries in one write
    bool ok = terminal_modes::Change("\x1B[?2004h",     // bracketed paste on
                                     "\x1B[?2004l") &&  // bracketed paste off
              handshake_.Start(linuxConsole_);
    ok = terminal_modes::EndBatch() && ok;
    // A write cut short by a signal to end or stop is acted on next.
    if (!ok && errno != EINTR) return Refuse("cannot write to the terminal");
    replies_ = {};
    escPresses_ = 0;
    AwaitReplies();
    return true;
  }

  bool Refuse(const char* what) {
    const int error = errno;
    terminal_modes::GiveBack();
    std::fprintf(stderr, "keyseq: %s: %s\n", what, std::strerror(error));
    return false;
  }

  // Whether the replies that can still come have come. Where modifyOtherKeys
  // was asked for, a second device attributes query follows its query: its
  // reply comes after any answer to it.
  bool Settled() const {
    using State = KeyProtocolHandshake::State;
    switch (handshake_.Current()) {
      case State::Kitty:
      case State::Legacy:
        return replies_.deviceAttributesCount >= 1;
      case State::ModifyOtherKeysAsked:
      case State::ModifyOtherKeys:
        return replies_.deviceAttributesCount >= 2;
      case State::NotStarted:
      case State::Waiting:
        return false;
    }
    return true;
  }

  // Waits for the replies, then writes the first line and the lines of the
  // keys that came meanwhile.
  void AwaitReplies() {
    const Clock::time_point deadline = Clock::now() + ReplyWait;
    std::string early;  // lines of keys pressed before the first line
    bool queriedAgain = false;
    while (!Settled()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      Wait(static_cast<int>(left.count()) + 1);
      HandleEndingSignals();
      while (const std::optional<DecodedInput> input = decoder_.Next()) {
        if (!TakeReply(*input)) AddLines(*input, early);
      }
      if (handshake_.Current() == KeyProtocolHandshake::State::ModifyOtherKeysAsked &&
          !queriedAgain) {
        queriedAgain = true;
        if (!terminal_modes::Send("\x1B[c") && errno != EINTR) Terminate(SIGHUP);
      }
    }
    out_ += DescribeStart(handshake_.Current(), replies_);
    out_ += early;
    Flush();
  }

  // Hands a reply to the handshake and keeps its bytes; false for any other
  // input.
  bool TakeReply(const DecodedInput& input) {
    std::string* kept = nullptr;
    switch (input.kind) {
      case DecodedInput::Kind::KittyFlagsReply:
        kept = &replies_.kittyFlags;
        break;
      case DecodedInput::Kind::DeviceAttributesReply:
        ++replies_.deviceAttributesCount;
        kept = &replies_.deviceAttributes;
        break;
      case DecodedInput::Kind::ModifyOtherKeysReply:
        kept = &replies_.modifyOtherKeys;
        break;
      case DecodedInput::Kind::Key:
      case DecodedInput::Kind::Dropped:
        return false;
    }
    if (kept->empty()) *kept = BytesText(decoder_.LastBytes());
    if (!handshake_.OnReply(input) && errno != EINTR) Terminate(SIGHUP);
    decoder_.SetProtocol(handshake_.Protocol());
    return true;
  }

  // Appends the line of `input`; returns whether it was the last of three Esc
  // presses in a row. A modifier key alone and the replies leave the row as it
  // is.
  bool Show(const DecodedInput& input) {
    if (TakeReply(input)) return false;
    AddLines(input, out_);
    if (input.kind == DecodedInput::Kind::Key && input.event.key == Key::Modifier) return false;
    const bool esc =
        input.kind == DecodedInput::Kind::Key && ToKeyCode(input.event) == KeyCode{0x011B};
    escPresses_ = esc ? escPresses_ + 1 : 0;
    return escPresses_ == EscPressesToEnd;
  }

  // Appends the lines of `input`: its line, why it records nothing, and what
  // the terminal cannot tell it from (once in a session for each such byte).
  void AddLines(const DecodedInput& input, std::string& out) {
    const KeyCheckEntry entry = DescribeKey(decoder_.LastBytes(), input, decoder_.Protocol());
    out += entry.line;
    out += "\r\n";
    if (!entry.why.empty()) {
      out.append(NoteIndent, ' ');
      out += entry.why;
      out += "\r\n";
    }
    if (!entry.alike.empty() &&
        std::find(alikeShown_.begin(), alikeShown_.end(), entry.alike) == alikeShown_.end()) {
      alikeShown_.push_back(entry.alike);
      out.append(NoteIndent, ' ');
      out += "the terminal sent nothing distinguishable from ";
      out += entry.alike;
      out += "\r\n";
    }
  }

  // Writes the lines gathered. A terminal that cannot be written is lost; a
  // write cut short for a signal loses the lines, and the signal is acted on
  // next.
  void Flush() {
    if (out_.empty()) return;
    if (!terminal_modes::WriteAll(STDOUT_FILENO, out_) && errno != EINTR) Terminate(SIGHUP);
    out_.clear();
  }

  // Waits up to `timeoutMs` (-1: without limit) for input or a signal, feeds
  // what the terminal sent to the decoder, and tells it the time that passed
  // when nothing came and it holds something incomplete.
  void Wait(int timeoutMs) {
    std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0},
                                 pollfd{SignalWakeFd(), POLLIN, 0}};
    const Clock::time_point before = Clock::now();
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) Terminate(SIGHUP);
    // The pipe stays readable until emptied: left full, every later poll would
    // return at once, the wait would spin, and no Esc would ever time out. The
    // signal itself is taken from its flag next.
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) ClearSignalWake();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
      const ssize_t got = read(STDIN_FILENO, input_.data(), input_.size());
      if (got > 0) {
        decoder_.Feed(std::span<const std::uint8_t>(input_.data(), static_cast<std::size_t>(got)));
        return;
      }
      // End of file or an error: the terminal is gone.
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) Terminate(SIGHUP);
    }
    if (decoder_.TimeToWait()) {
      decoder_.Elapse(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before));
    }
  }

  // Acts on the signals that end the program; keeps the others for
  // HandleSignals.
  void HandleEndingSignals() {
    const PendingSignals pending = TakePendingSignals();
    if (pending.terminate != 0) Terminate(pending.terminate);
    suspendKept_ = suspendKept_ || pending.suspend;
    continuedKept_ = continuedKept_ || pending.continued;
  }

  // Ends on SIGTERM and SIGHUP; on SIGTSTP gives the terminal back, stops, and
  // takes it again when continued (as after being stopped from outside).
  void HandleSignals() {
    HandleEndingSignals();
    const bool suspend = std::exchange(suspendKept_, false);
    const bool continued = std::exchange(continuedKept_, false);
    if (suspend) {
      terminal_modes::GiveBack();
      HandleEndingSignals();
      raise(SIGSTOP);  // SIGTSTP would be discarded in an orphaned process group
      HandleEndingSignals();
      continuedKept_ = false;
    } else if (continued && terminal_modes::Taken()) {
      terminal_modes::GiveBack();  // the shell may have changed the terminal meanwhile
    }
    if (!terminal_modes::Taken() && !Take(terminal_modes::Input::Keep)) Terminate(SIGHUP);
  }

  // Gives the terminal back (waiting a second at most for a terminal that
  // reads nothing) and ends by `signal`.
  [[noreturn]] void Terminate(int signal) {
    terminal_modes::GiveBackAtEnd();
    terminal_modes::ResumeOutput();
    DieBySignal(signal);
  }

  KeyDecoder decoder_;
  KeyProtocolHandshake handshake_;
  const bool linuxConsole_;
  StartupReplies replies_;
  int escPresses_ = 0;  // Esc presses in a row
  bool suspendKept_ = false;
  bool continuedKept_ = false;
  std::vector<std::string_view> alikeShown_;  // the notes of alike keys shown so far
  std::string out_;                           // lines to write
  std::array<std::uint8_t, 4096> input_{};
};

}  // namespace

int RunKeyCheck() {
  if (!InstallSignalHandlers()) {
    std::fprintf(stderr, "keyseq: cannot install the signal handlers: %s\n", std::strerror(errno));
    return 2;
  }
  KeyCheck check;
  return check.Run();
}

}  // namespace keyseq
