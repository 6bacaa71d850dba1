#include "modes/key_check.hpp"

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
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp437.hpp"
#include "console/key_codes.hpp"
#include "console/key_protocol.hpp"
#include "console/signals.hpp"
#include "console/terminal_modes.hpp"
#include "screen/key_names.hpp"

namespace keyseq {
namespace {

using Clock = std::chrono::steady_clock;

// How long the check waits for the terminal's replies before its first line.
constexpr std::chrono::milliseconds ReplyWait{1000};
constexpr int EscPressesToEnd = 3;
// The columns of a line: the bytes, the key event, what is recorded.
constexpr std::size_t BytesColumn = 16;
constexpr std::size_t EventColumn = 24;
constexpr std::size_t NoteIndent = 4;  // of the lines that explain a key's line

// The names of the keys, in the order of Key.
constexpr std::array<std::string_view, KeyKindCount> KeyNames = {
    "",  // Character: the character itself
    "Enter",
    "Tab",
    "Backspace",
    "Esc",
    "Up",
    "Down",
    "Left",
    "Right",
    "Home",
    "End",
    "PgUp",
    "PgDn",
    "Insert",
    "Delete",
    "keypad 5 without Num Lock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "a key no PC has (F13...)",
    "Print Screen",
    "Pause",
    "a modifier key alone",
    "keypad 0",
    "keypad 1",
    "keypad 2",
    "keypad 3",
    "keypad 4",
    "keypad 5",
    "keypad 6",
    "keypad 7",
    "keypad 8",
    "keypad 9",
    "keypad .",
    "keypad /",
    "keypad *",
    "keypad -",
    "keypad +",
    "keypad Enter",
    "keypad =",
    "Alt+keypad entry",
};

void AppendUtf8(char32_t c, std::string& out) {
  std::array<char, 4> bytes{};
  out.append(bytes.data(), EncodeUtf8(c, bytes));
}

// Bytes as they can be read: printable ASCII as it is, the backslash doubled,
// ESC as \e and every other byte as \xNN.
void AppendBytes(std::span<const std::uint8_t> bytes, std::string& out) {
  for (const std::uint8_t b : bytes) {
    if (b == 0x1B) {
      out += "\\e";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
}

std::string BytesText(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendBytes(bytes, text);
  return text;
}

// Pads `text` with blanks to `columns` characters, at least one blank.
void PadTo(std::string& text, std::size_t columns) {
  std::size_t length = 0;
  for (const char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  text.append(length < columns ? columns - length : 1, ' ');
}

std::string EventText(const KeyEvent& event) {
  std::string text;
  if (event.key == Key::AltKeypadEntry) {
    return "Alt+keypad entry " + std::to_string(static_cast<std::uint32_t>(event.text));
  }
  if (event.key == Key::Modifier) return std::string(KeyNames[static_cast<std::size_t>(event.key)]);
  if (event.modifiers & mods::Ctrl) text += "Ctrl+";
  if (event.modifiers & mods::Alt) text += "Alt+";
  if (event.modifiers & mods::Shift) text += "Shift+";
  if (event.modifiers & mods::Super) text += "Super+";
  if (event.key != Key::Character) {
    text += KeyNames[static_cast<std::size_t>(event.key)];
    if (event.numLock) text += " (Num Lock on)";
    return text;
  }
  if (event.text == ' ') {
    text += "Space";
  } else {
    AppendUtf8(event.text, text);
  }
  if (event.base != 0 && event.base != event.text) {
    text += " (US key ";
    AppendUtf8(event.base, text);
    text += ')';
  }
  return text;
}

// The code and its key field as the list page shows it.
std::string CodeText(KeyCode code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X  ", code);
  std::string text = hex;
  const KeyNameField name =
      KeyName(static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8));
  for (const char c : name.View()) AppendUtf8(UnicodeFromCp437(static_cast<std::uint8_t>(c)), text);
  return text;
}

// Why `event` records nothing.
std::string WhyNothing(const KeyEvent& event, KeyProtocol protocol) {
  constexpr std::string_view NotReported = ": not reported by the PC keyboard service";
  const bool ctrlOrAlt = (event.modifiers & (mods::Ctrl | mods::Alt)) != 0;
  if (event.key == Key::Character && !ctrlOrAlt) {
    std::string text;
    AppendUtf8(event.text, text);
    return text + ": not in code page 437";
  }
  if (event.key == Key::AltKeypadEntry) return "a number that comes to 0 reports nothing";
  const bool keypadDigit = event.key >= Key::Keypad0 && event.key <= Key::Keypad9;
  if (keypadDigit && (event.modifiers & mods::Alt)) {
    if (protocol == KeyProtocol::Kitty) {
      return "part of an Alt+keypad entry, whose number comes when Alt is released";
    }
    return EventText(event) + std::string(NotReported) +
           " (Alt+keypad entry needs the kitty protocol)";
  }
  return EventText(event) + std::string(NotReported);
}

// The keys that send the same legacy byte as the key it decoded to.
std::string_view Alike(std::uint8_t byte, const KeyEvent& event) {
  switch (byte) {
    case 0x09:
      return "Tab (Ctrl+I, Ctrl+Tab)";
    case 0x0D:
      return "Enter (Ctrl+M)";
    case 0x1B:
      return "Esc (Ctrl+[; Alt+Esc is two)";
    case 0x00:
      return "Ctrl+2 (Ctrl+Space, Ctrl+@)";
    case 0x08:
      // Ctrl+Backspace where modifyOtherKeys is confirmed: then unmistakable.
      return event.key == Key::Character ? "Ctrl+H (Ctrl+Backspace)" : "";
    default:
      return "";
  }
}

std::string_view TerminalName() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

// What the terminal answered to the start-up queries: each reply's bytes,
// empty when none came.
struct Replies {
  std::string kittyFlags;
  std::string deviceAttributes;
  std::string modifyOtherKeys;
  int deviceAttributesCount = 0;  // the check asks twice where it queries modifyOtherKeys
};

// The first line (the protocol, the replies, how to end) and the heads of
// the columns.
std::string FirstLine(KeyProtocolHandshake::State state, const Replies& replies) {
  using State = KeyProtocolHandshake::State;
  std::string line = "Key protocol: ";
  switch (state) {
    case State::Kitty:
      line += "kitty (flags 31 pushed)";
      break;
    case State::ModifyOtherKeys:
      line += "modifyOtherKeys (level 2 confirmed)";
      break;
    case State::ModifyOtherKeysAsked:
      line += "legacy (modifyOtherKeys asked for, not confirmed)";
      break;
    case State::Legacy:
      line += "legacy (the Linux console)";
      break;
    case State::NotStarted:
    case State::Waiting:
      line += "legacy";
      break;
  }
  line += ". Replies: ";
  std::string answers;
  const auto add = [&](std::string_view query, const std::string& reply) {
    if (reply.empty()) return;
    if (!answers.empty()) answers += ", ";
    answers += query;
    answers += ' ';
    answers += reply;
  };
  add("kitty flags", replies.kittyFlags);
  add("device attributes", replies.deviceAttributes);
  add("modifyOtherKeys", replies.modifyOtherKeys);
  line += answers.empty() ? "none" : answers;
  line += ". Three Esc presses in a row end this.\r\n";
  std::string heads = "bytes sent";
  PadTo(heads, BytesColumn);
  heads += "key";
  PadTo(heads, BytesColumn + EventColumn);
  heads += "-> code and list name\r\n";
  return line + heads;
}

class KeyCheck {
 public:
  KeyCheck()
      : decoder_(0x7F, KeypadSs3OfTerminal(TerminalName())),
        linuxConsole_(TerminalName() == "linux") {
    decoder_.ReportDropped(true);
  }

  int Run() {
    if (!Take()) return 2;
    for (;;) {
      HandleSignals();
      while (const std::optional<DecodedInput> input = decoder_.Next()) {
        if (Show(*input)) {
          out_ += "Three Esc presses in a row: the end.\r\n";
          Flush();
          terminal_modes::GiveBack();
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
  // the terminal given back, when it cannot be taken.
  bool Take() {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
      return Refuse("cannot read the terminal's settings");
    }
    decoder_.Reset(settings.c_cc[VERASE]);
    if (!terminal_modes::TakeRaw(STDIN_FILENO, STDOUT_FILENO)) {
      return Refuse("cannot set up the terminal");
    }
    const bool ok = terminal_modes::Change("\x1B[?2004h",     // bracketed paste on
                                           "\x1B[?2004l") &&  // bracketed paste off
                    handshake_.Start(linuxConsole_);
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
    out_ += FirstLine(handshake_.Current(), replies_);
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
    if (!terminal_modes::Taken() && !Take()) Terminate(SIGHUP);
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
  Replies replies_;
  int escPresses_ = 0;  // Esc presses in a row
  bool suspendKept_ = false;
  bool continuedKept_ = false;
  std::vector<std::string_view> alikeShown_;  // the notes of alike keys shown so far
  std::string out_;                           // lines to write
  std::array<std::uint8_t, 4096> input_{};
};

}  // namespace

KeyCheckEntry DescribeKey(std::span<const std::uint8_t> bytes, const DecodedInput& input,
                          KeyProtocol protocol) {
  KeyCheckEntry entry{.line = BytesText(bytes), .why = {}};
  PadTo(entry.line, BytesColumn);
  switch (input.kind) {
    case DecodedInput::Kind::Key:
      entry.line += EventText(input.event);
      break;
    case DecodedInput::Kind::Dropped:
      entry.line += "(no key)";
      entry.why = "no key sends these bytes, as far as keyseq knows";
      break;
    default:
      entry.line += "(a reply)";
      entry.why = "the terminal's answer to a start-up query";
      break;
  }
  PadTo(entry.line, BytesColumn + EventColumn);
  const std::optional<KeyCode> code =
      input.kind == DecodedInput::Kind::Key ? ToKeyCode(input.event) : std::nullopt;
  if (code) {
    entry.line += "-> " + CodeText(*code);
  } else {
    entry.line += "-> nothing";
    if (entry.why.empty()) entry.why = WhyNothing(input.event, protocol);
  }
  if (input.kind == DecodedInput::Kind::Key && protocol != KeyProtocol::Kitty &&
      bytes.size() == 1) {
    entry.alike = Alike(bytes[0], input.event);
  }
  return entry;
}

int RunKeyCheck() {
  if (!InstallSignalHandlers()) {
    std::fprintf(stderr, "keyseq: cannot install the signal handlers: %s\n", std::strerror(errno));
    return 2;
  }
  KeyCheck check;
  return check.Run();
}

}  // namespace keyseq
