// A small program for the terminal tests: it takes the terminal as keyseq
// does, shows a screen, and lists the code of every key it reads, so that key
// reading can be tested end to end. Ctrl+G also rings the bell; F10 ends it the
// way the editor ends; F8 too, with a banner of a megabyte, which a terminal
// that reads slowly takes a while to show; F9 crashes it with SIGSEGV, so that
// the tests can see the terminal given back after a crash.
//
// Row 1: a title; row 2: the number of keys read ("keys: N"); rows 4-24: the
// codes in hexadecimal, 16 to a row, starting over at row 4 when full;
// row 25: a footer, so that a whole repaint can be seen. The termination hook
// writes "termination hook N" (N the signal) to standard error.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/terminal.hpp"
#include "console/video_buffer.hpp"

namespace {

constexpr int CodesPerRow = 16;
constexpr int CodeRows = 21;

void Write(int x, int y, const char* text) {
  keyseq::MoveTo(x, y);
  keyseq::WriteText(text);
}

// Async-signal-safe, though it runs in the main flow.
void TerminationHook(int signal) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "termination hook %d\n", signal);
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, text, static_cast<std::size_t>(length));
}

}  // namespace

int main() {
  using namespace keyseq;
  InstallConsoleDevice(&OpenTerminal());
  SetTerminationHook(TerminationHook);
  ResetScreen();
  Write(1, 1, "keyseq terminal driver");
  CurrentAttr = 0x1E;  // yellow on blue
  Write(60, 1, "colour");
  CurrentAttr = NormalAttr;
  Write(1, 2, "keys: 0");
  Write(1, 25, "footer: F10 ends");
  long count = 0;
  for (;;) {
    const KeyCode code = ReadKeyCode();
    if (code == 0x4400) EndProgram(0, "driver ended\n");           // F10
    if (code == 0x4200) EndProgram(0, std::string(1 << 20, '.'));  // F8
    if (code == 0x2207) WriteText("\a");                           // Ctrl+G: the bell
    if (code == 0x4300) raise(SIGSEGV);                            // F9: a crash
    const long slot = count % (CodesPerRow * CodeRows);
    char text[32];
    std::snprintf(text, sizeof text, "%04X", code);
    Write(1 + static_cast<int>(slot % CodesPerRow) * 5, 4 + static_cast<int>(slot / CodesPerRow),
          text);
    ++count;
    std::snprintf(text, sizeof text, "keys: %ld", count);
    Write(1, 2, text);
  }
}
