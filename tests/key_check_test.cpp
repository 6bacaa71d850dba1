// keyseq --keys: the real program in a pseudo-terminal read back through
// libvterm, in the terminals it meets.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "printable.hpp"
#include "pty_terminal.hpp"
#include "terminal_restored.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::Printable;

constexpr const char* Program = KEYSEQ_BINARY;

PtyOptions WithReplies(TerminalReplies replies, std::vector<std::string> environment = {}) {
  PtyOptions options;
  options.replies = replies;
  options.environment = std::move(environment);
  return options;
}

// Waits for the first line, which begins with `text` (it may wrap on the
// screen: it is looked for in what was written).
void WaitForFirstLine(PtyTerminal& terminal, std::string_view text) {
  ASSERT_TRUE(terminal.WaitFor([&] {
    const std::string& raw = terminal.RawOutput();
    const std::size_t at = raw.find(text);
    return at != std::string::npos &&
           raw.find("Three Esc presses in a row end this.\r\n", at) != std::string::npos;
  })) << terminal.ScreenText()
      << terminal.ErrorOutput();
}

// The rows of the screen that contain `text`.
int RowsWith(const PtyTerminal& terminal, std::string_view text) {
  int rows = 0;
  for (int row = 1; row <= terminal.Rows(); ++row) {
    rows += terminal.Row(row).find(text) != std::string::npos;
  }
  return rows;
}

// Sends `bytes` and waits for each of `texts` to show.
void SendAndSee(PtyTerminal& terminal, std::string_view bytes,
                std::initializer_list<std::string_view> texts) {
  SCOPED_TRACE("after " + Printable(bytes));
  terminal.SendBytes(bytes);
  for (const std::string_view text : texts) {
    EXPECT_TRUE(terminal.WaitForText(text)) << text << "\n" << terminal.ScreenText();
  }
}

void ExpectEndByThreeEsc(PtyTerminal& terminal, std::string_view esc) {
  std::string three;
  for (int i = 0; i < 3; ++i) three += esc;
  terminal.SendBytes(three);
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(0)) << end << terminal.ErrorOutput();
  EXPECT_EQ(terminal.ErrorOutput(), "");
  EXPECT_TRUE(terminal.ScreenContains("Three Esc presses in a row: the end."))
      << terminal.ScreenText();
  ExpectKeyCheckRestored(terminal);
}

TEST(KeyCheckTerminal, LegacyTerminal) {
  PtyTerminal terminal(Program, {"--keys"}, WithReplies(TerminalReplies::Standard));
  WaitForFirstLine(terminal,
                   "Key protocol: legacy (modifyOtherKeys asked for, not confirmed). Replies: "
                   "device attributes \\e[?");
  // The modes that let terminals say more are on, and only the normal screen is used.
  EXPECT_TRUE(terminal.BracketedPaste());
  EXPECT_TRUE(terminal.ApplicationKeypad());
  EXPECT_FALSE(terminal.NumLockMode());
  EXPECT_EQ(terminal.ModifyOtherKeys(), 2);
  EXPECT_FALSE(terminal.AltScreen());
  SendAndSee(terminal, "a", {"a               a                       -> 1E61  a         97  30"});
  SendAndSee(terminal, "\x1B[23~",
             {"\\e[23~          F11                     -> nothing",
              "    F11: not reported by the PC keyboard service"});
  SendAndSee(terminal, "\t",
             {"    the terminal sent nothing distinguishable from Tab (Ctrl+I, Ctrl+Tab)"});
  // A key between Esc presses starts the count again.
  constexpr std::string_view EscRow = "\\e              Esc ";
  terminal.SendBytes("\x1B\x1B");
  ASSERT_TRUE(terminal.WaitFor([&] { return RowsWith(terminal, EscRow) == 2; }))
      << terminal.ScreenText();
  SendAndSee(terminal, "b", {"b               b                       -> 3062  b         98  48"});
  terminal.SendBytes("\x1B");
  ASSERT_TRUE(terminal.WaitFor([&] { return RowsWith(terminal, EscRow) == 3; }))
      << terminal.ScreenText();
  terminal.Pump(100ms);
  EXPECT_FALSE(terminal.ScreenContains("the end")) << terminal.ScreenText();
  ExpectEndByThreeEsc(terminal, "\x1B");
}

TEST(KeyCheckTerminal, KittyTerminal) {
  PtyTerminal terminal(Program, {"--keys"}, WithReplies(TerminalReplies::Kitty));
  WaitForFirstLine(terminal,
                   "Key protocol: kitty (flags 31 pushed). Replies: kitty flags \\e[?0u, device "
                   "attributes \\e[?");
  EXPECT_EQ(terminal.KittyFlags(), 31);
  EXPECT_EQ(terminal.ModifyOtherKeys(), 0);
  SendAndSee(terminal, "\x1B[99;5u\x1B[99;5:3u",
             {"\\e[99;5u        Ctrl+c                  -> 2E03  Ctrl C     3  46"});
  SendAndSee(terminal, "\x1B[57443;3u\x1B[57400;131u\x1B[57402;131u\x1B[57399;131u\x1B[57443;3:3u",
             {"Alt+keypad 1 (Num Lock on)", "Alt+keypad 3 (Num Lock on)",
              "\\e[57443;3:3u   Alt+keypad entry 130    -> 0082  é        130   0"});
  // Releases show nothing and leave the count of Esc presses as it is.
  ExpectEndByThreeEsc(terminal, "\x1B[27u\x1B[27;1:3u");
}

TEST(KeyCheckTerminal, XtermConfirmsModifyOtherKeys) {
  PtyTerminal terminal(Program, {"--keys"}, WithReplies(TerminalReplies::Xterm));
  WaitForFirstLine(terminal, "Key protocol: modifyOtherKeys (level 2 confirmed).");
  EXPECT_NE(terminal.RawOutput().find("modifyOtherKeys \\e[>4;2m. Three Esc"), std::string::npos)
      << terminal.ScreenText();
  SendAndSee(terminal, "\b",
             {"\\x08            Ctrl+Backspace          -> 0E7F  Ctrl <=  127  14"});
  // Ended from outside: the terminal is given back all the same.
  terminal.Kill(SIGTERM);
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Signalled(SIGTERM)) << end << terminal.ErrorOutput();
  ExpectKeyCheckRestored(terminal);
}

TEST(KeyCheckTerminal, SilentTerminalAndTheLinuxConsole) {
  {
    SCOPED_TRACE("a terminal that answers nothing");
    PtyTerminal terminal(Program, {"--keys"}, WithReplies(TerminalReplies::None));
    WaitForFirstLine(terminal, "Key protocol: legacy. Replies: none.");
    ExpectEndByThreeEsc(terminal, "\x1B");
  }
  {
    SCOPED_TRACE("the Linux console");
    PtyTerminal terminal(Program, {"--keys"},
                         WithReplies(TerminalReplies::Standard, {"TERM=linux"}));
    WaitForFirstLine(terminal, "Key protocol: legacy (the Linux console). Replies: device");
    EXPECT_FALSE(terminal.ApplicationKeypad());
    EXPECT_EQ(terminal.ModifyOtherKeys(), 0);
    ExpectEndByThreeEsc(terminal, "\x1B");
  }
}

// The processor time `pid` has used so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // After the name in parentheses: state, then utime and stime as fields 12 and 13.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stol(field);
  }
  return ticks;
}

TEST(KeyCheckTerminal, AResizeLeavesItIdleAndEscStillTimesOut) {
  PtyTerminal terminal(Program, {"--keys"}, WithReplies(TerminalReplies::Standard));
  WaitForFirstLine(terminal, "Key protocol: legacy");
  terminal.Resize(100, 30);
  SendAndSee(terminal, "a", {"a               a "});
  // Waiting for a key takes no processor time (a second's wait, a tenth of it
  // allowed).
  const long before = ProcessorTicks(terminal.Pid());
  terminal.Pump(1000ms);
  EXPECT_LE(ProcessorTicks(terminal.Pid()) - before, sysconf(_SC_CLK_TCK) / 10)
      << "the check spins while it waits";
  // A lone Esc is a key once its timeout has passed, with no byte after it.
  terminal.SendBytes("\x1B");
  EXPECT_TRUE(terminal.WaitFor([&] { return RowsWith(terminal, "\\e              Esc ") == 1; }))
      << terminal.ScreenText();
  ExpectEndByThreeEsc(terminal, "\x1B");
}

// The ways out that the key check keeps as the editor does (signals, stops,
// a terminal that reads nothing) are tested for both in terminal_test.cpp.

TEST(KeyCheckTerminal, CommandLine) {
  PtyTerminal help(Program, {"--help"});
  EXPECT_TRUE(help.WaitExit().Exited(0));
  EXPECT_TRUE(help.ScreenContains("keyseq --keys")) << help.ScreenText();

  PtyTerminal withFile(Program, {"--keys", "file.keys"});
  EXPECT_TRUE(withFile.WaitExit().Exited(2));
  EXPECT_EQ(withFile.ErrorOutput().rfind("keyseq: --keys takes no file\n", 0), 0u)
      << withFile.ErrorOutput();
  EXPECT_EQ(withFile.RawOutput(), "") << "the terminal was touched";
}

}  // namespace
}  // namespace keyseq::test
