#include "key_check/key_check.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.hpp"
#include "console/key_decoder.hpp"
#include "console/terminal_session.hpp"
#include "key_check/key_descriptions.hpp"

namespace keyseq {
namespace {

using Clock = TerminalSession::Clock;

// How long the check waits for the terminal's replies before its first line.
constexpr std::chrono::milliseconds ReplyWait{1000};
constexpr int EscPressesToEnd = 3;
constexpr std::size_t NoteIndent = 4;  // of the lines that explain a key's line

// The key check: lines on the normal screen of the one terminal session.
class KeyCheck {
 public:
  KeyCheck()
      : session_(
            SessionOptions{.shows = "the key check", .fullScreen = false, .reportDropped = true}) {}

  int Run() {
    if (!session_.Start()) return 2;
    bool ended = AwaitReplies();
    while (!ended) {
      std::optional<SessionEvent> event = session_.Next(TerminalSession::Now);
      if (!event) {
        Flush();
        event = session_.Next(TerminalSession::Forever);
      }
      switch (event->kind) {
        case SessionEvent::Kind::Input:
          ended = Show(event->input, out_);
          break;
        case SessionEvent::Kind::Retaken:
          // After a stop: the key protocol is negotiated afresh.
          ended = AwaitReplies();
          break;
        case SessionEvent::Kind::Resized:
        case SessionEvent::Kind::Continued:
          break;  // lines need no repaint
      }
    }
    out_ += "Three Esc presses in a row: the end.\r\n";
    Flush();
    if (!session_.End()) {
      std::fprintf(stderr, "keyseq: cannot give the terminal back: %s\n", std::strerror(errno));
      return 2;
    }
    return 0;
  }

 private:
  // Waits for the replies to the start-up queries (ReplyWait at most), then
  // appends the first line and the lines of the keys that came meanwhile.
  // Returns whether those keys ended the check.
  bool AwaitReplies() {
    replies_ = {};
    escPresses_ = 0;
    std::string early;  // lines of keys pressed before the first line
    bool ended = false;
    Clock::time_point deadline = Clock::now() + ReplyWait;
    while (!session_.Settled() && !ended) {
      const std::optional<SessionEvent> event = session_.Next(deadline);
      if (!event) break;
      if (event->kind == SessionEvent::Kind::Input) {
        ended = Show(event->input, early);
      } else if (event->kind == SessionEvent::Kind::Retaken) {
        // Stopped before the first line: the queries went out afresh.
        replies_ = {};
        escPresses_ = 0;
        deadline = Clock::now() + ReplyWait;
      }
    }
    out_ += DescribeStart(session_.Handshake().Current(), replies_);
    out_ += early;
    return ended;
  }

  // Keeps the bytes of a reply to the start-up queries (the session has acted
  // on it); false for any other input.
  bool TakeReply(const DecodedInput& input) {
    std::string* kept = nullptr;
    switch (input.kind) {
      case DecodedInput::Kind::KittyFlagsReply:
        kept = &replies_.kittyFlags;
        break;
      case DecodedInput::Kind::DeviceAttributesReply:
        kept = &replies_.deviceAttributes;
        break;
      case DecodedInput::Kind::ModifyOtherKeysReply:
        kept = &replies_.modifyOtherKeys;
        break;
      case DecodedInput::Kind::Key:
      case DecodedInput::Kind::Dropped:
        return false;
    }
    if (kept->empty()) *kept = BytesText(session_.LastBytes());
    return true;
  }

  // Appends the lines of `input` to `out`; returns whether it was the last of
  // three Esc presses in a row. A modifier key alone and the replies leave the
  // row as it is.
  bool Show(const DecodedInput& input, std::string& out) {
    if (TakeReply(input)) return false;
    AddLines(input, out);
    if (input.kind == DecodedInput::Kind::Key && input.event.key == Key::Modifier) return false;
    const bool esc =
        input.kind == DecodedInput::Kind::Key && ToKeyCode(input.event) == KeyCode{0x011B};
    escPresses_ = esc ? escPresses_ + 1 : 0;
    return escPresses_ == EscPressesToEnd;
  }

  // Appends the lines of `input`: its line, why it records nothing, and what
  // the terminal cannot tell it from (once in a session for each such byte).
  void AddLines(const DecodedInput& input, std::string& out) {
    const KeyCheckEntry entry = DescribeKey(session_.LastBytes(), input, session_.Protocol());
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

  // Writes the lines gathered. A write cut short for a signal loses them, and
  // the signal is acted on next.
  void Flush() {
    session_.Write(out_);
    out_.clear();
  }

  TerminalSession session_;
  StartupReplies replies_;
  int escPresses_ = 0;                        // Esc presses in a row
  std::vector<std::string_view> alikeShown_;  // the notes of alike keys shown so far
  std::string out_;                           // lines to write
};

}  // namespace

int RunKeyCheck() {
  KeyCheck check;
  return check.Run();
}

}  // namespace keyseq
