#include "console/terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/command_keys.hpp"
#include "console/renderer.hpp"
#include "console/terminal_session.hpp"
#include "system/file_replace.hpp"

namespace keyseq {
namespace {

bool MonochromeWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && noColor[0] != '\0';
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

// The editor's console device: the screen drawn through the renderer on the
// one terminal session.
class Terminal final : public ConsoleDevice {
 public:
  Terminal() : session_(SessionOptions{.shows = "the editor"}), renderer_(MonochromeWanted()) {
    // Memory first: running out of it leaves the terminal as it was.
    frame_.reserve(64 * 1024);
    if (!session_.Start()) std::exit(2);
    Resized();
  }

  ConsoleKey ReadKey(Screen& screen) override {
    for (;;) {
      std::optional<SessionEvent> event = session_.Next(TerminalSession::Now);
      if (!event) {
        Present(screen);
        event = session_.Next(TerminalSession::Forever);
      }
      switch (event->kind) {
        case SessionEvent::Kind::Input:
          if (event->input.kind == DecodedInput::Kind::Key) {
            if (const std::optional<KeyOrCommand> key = ToKeyOrCommand(event->input.event)) {
              return ConsoleKey{*key, session_.LastReadTime(), session_.PasteOfLast()};
            }
          }
          break;
        case SessionEvent::Kind::Resized:
        case SessionEvent::Kind::Retaken:
          Resized();
          break;
        case SessionEvent::Kind::Continued:
          // Something may have written on the screen meanwhile.
          Repaint();
          break;
      }
    }
  }

  void Restore() override { session_.End(); }

  void WriteStandardOutput(std::string_view bytes) override {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
      std::fprintf(stderr, "keyseq: cannot write to standard output: %s\n", std::strerror(errno));
    }
  }

  [[noreturn]] void Exit(int status) override { std::exit(status); }

 private:
  // Brings the terminal up to date with `screen` in one write, or shows the
  // size notice when the terminal is too small for it.
  void Present(Screen& screen) {
    frame_.clear();
    if (TooSmall()) {
      if (!noticeShown_) {
        AppendSizeNotice(session_.Cols(), session_.Rows(), frame_);
        noticeShown_ = true;
      }
      if (screen.pendingBells > 0) frame_ += '\a';  // bell
    } else {
      renderer_.Render(screen, frame_);
    }
    // Cut short for a signal to end or stop: the frame is lost, and a later
    // one repaints everything.
    if (!session_.Write(frame_)) Repaint();
    screen.Presented();
  }

  // The terminal's size is new (or unknown): the next frame repaints.
  void Resized() {
    renderer_.SetTerminalWidth(session_.Cols());
    Repaint();
  }

  // The next frame repaints the whole screen (or the size notice) afresh.
  void Repaint() {
    renderer_.Invalidate();
    noticeShown_ = false;
  }

  // An unknown size counts as big enough.
  bool TooSmall() const {
    const int cols = session_.Cols();
    const int rows = session_.Rows();
    return cols > 0 && rows > 0 && (cols < ScreenWidth || rows < ScreenHeight);
  }

  TerminalSession session_;
  Renderer renderer_;
  bool noticeShown_ = false;  // the terminal shows the size notice
  std::string frame_;         // the bytes of one presentation
};

}  // namespace

ConsoleDevice& OpenTerminal() {
  static Terminal terminal;
  return terminal;
}

}  // namespace keyseq
