// The console on a real terminal: the program in a pseudo-terminal, read back
// through libvterm. KEYSEQ_BINARY is the editor; TERMINAL_DRIVER a small
// program that takes the terminal the same way and shows the code of every
// key it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "printable.hpp"
#include "pty_editor.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"
#include "terminal_restored.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::Printable;

using test::QuitEditor;
using test::TempDir;

constexpr const char* Editor = KEYSEQ_BINARY;
constexpr const char* Driver = TERMINAL_DRIVER;
constexpr const char* EditorHeader = " Key   Scan code   Time/18  Time";
constexpr const char* DriverTitle = "keyseq terminal driver";

// The undo bytes, in the order they must come, of every way out. The kitty
// flags (pushed on a kitty terminal) and modifyOtherKeys (asked of others) come
// first; at most one of them is there. Then xterm's Num Lock mode and the
// application keypad, which the Linux console is not asked for.
constexpr std::string_view KeypadRestore =
    "\x1B[?1035r"  // restore xterm's Num Lock mode
    "\x1B>";       // application keypad off
constexpr std::string_view CommonRestore =
    "\x1B[?2004l"   // bracketed paste off
    "\x1B[0 q"      // the terminal's own cursor shape
    "\x1B[?25h"     // cursor visible
    "\x1B[0m"       // SGR reset
    "\x1B[?1049l";  // leave the alternate screen

std::string ExpectedRestore(TerminalReplies replies) {
  std::string expected;
  if (replies == TerminalReplies::Kitty) expected += "\x1B[<u";  // pop the kitty flags
  if (replies == TerminalReplies::Standard || replies == TerminalReplies::Xterm) {
    expected += "\x1B[>4m";  // reset modifyOtherKeys
  }
  expected += KeypadRestore;
  expected += CommonRestore;
  return expected;
}

// Checks that the terminal has been given back: the undo sequence was the last
// thing written, every mode is off again and the settings are the first ones.
void ExpectRestored(const PtyTerminal& terminal, TerminalReplies replies) {
  const std::string expected = ExpectedRestore(replies);
  const std::string& raw = terminal.RawOutput();
  const std::size_t at = raw.rfind(expected);
  EXPECT_NE(at, std::string::npos)
      << "no restore sequence in the tail: "
      << Printable(raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 200)));
  if (at != std::string::npos) {
    // Nothing that turns a mode on again may follow.
    const std::string after = raw.substr(at + expected.size());
    EXPECT_EQ(after.find("\x1B[?1049h"), std::string::npos) << Printable(after);
    EXPECT_EQ(after.find("\x1B[?2004h"), std::string::npos) << Printable(after);
  }
  EXPECT_FALSE(terminal.AltScreen());
  EXPECT_FALSE(terminal.BracketedPaste());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(terminal.KittyFlagsPushed(), 0);
  EXPECT_EQ(terminal.ModifyOtherKeys(), 0);
  EXPECT_FALSE(terminal.ApplicationKeypad());
  EXPECT_TRUE(terminal.NumLockMode());
  EXPECT_TRUE(SameSettings(terminal.CurrentSettings(), terminal.InitialSettings()))
      << "the terminal's settings were not restored";
}

// The codes the driver shows, in the order it read them (while fewer than
// its 336 slots have been used).
std::vector<std::string> DriverCodes(const PtyTerminal& terminal) {
  std::vector<std::string> codes;
  for (int row = 4; row <= 24; ++row) {
    const std::string text = terminal.Row(row);
    for (std::size_t col = 0; col + 4 <= text.size(); col += 5) {
      const std::string code = text.substr(col, 4);
      if (code != "    ") codes.push_back(code);
    }
  }
  return codes;
}

PtyOptions WithReplies(TerminalReplies replies, std::vector<std::string> environment = {}) {
  PtyOptions options;
  options.replies = replies;
  options.environment = std::move(environment);
  return options;
}

std::string DriverCount(int count) { return "keys: " + std::to_string(count) + " "; }

// Starts `program` and waits for its first screen.
void WaitForStart(PtyTerminal& terminal, const char* text) {
  ASSERT_TRUE(terminal.WaitForText(text)) << terminal.ScreenText() << terminal.ErrorOutput();
}

// Waits for the driver's first screen and the end of the key protocol
// handshake on a standard terminal (modifyOtherKeys asked for).
void WaitForDriver(PtyTerminal& terminal) {
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
}

// Waits for the driver to take the terminal again after a stop: its whole
// screen on the alternate screen, the handshake made again.
void WaitForDriverAgain(PtyTerminal& terminal) {
  ASSERT_TRUE(terminal.WaitFor([&] {
    return terminal.AltScreen() && terminal.ScreenContains("footer: F10 ends") &&
           terminal.ModifyOtherKeys() == 2;
  })) << terminal.ScreenText();
}

// F10: the driver ends through EndProgram, with status 0.
void EndDriver(PtyTerminal& terminal) {
  terminal.SendBytes("\x1B[21~");  // F10
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(0)) << end << terminal.ErrorOutput();
}

// --- The two programs on the one terminal session -----------------------------

// A program that owns the terminal through the terminal session, for the ways
// out that every such program keeps alike: the editor's console device (in the
// driver, whose termination hook writes a line) and the key check.
struct SessionProgram {
  const char* name;
  const char* path;
  std::vector<std::string> arguments;
  bool fullScreen;  // the editor's device; else the key check's lines
};
const SessionProgram EditorDevice{"the editor's device", Driver, {}, true};
const SessionProgram KeyCheck{"the key check", Editor, {"--keys"}, false};
const SessionProgram SessionPrograms[] = {EditorDevice, KeyCheck};

// The key check's first line is complete.
constexpr std::string_view KeyCheckStarted = "Three Esc presses in a row end this.\r\n";

// Starts `program` on a terminal of `replies`.
std::unique_ptr<PtyTerminal> StartProgram(const SessionProgram& program,
                                          TerminalReplies replies = TerminalReplies::Standard,
                                          PtyOptions options = {}) {
  options.replies = replies;
  return std::make_unique<PtyTerminal>(program.path, program.arguments, options);
}

// Whether `program` shows its start (its whole screen, or its first line)
// in what it wrote from `from` on, with the key protocol handshake made.
bool ShowsItsStart(const PtyTerminal& terminal, const SessionProgram& program,
                   TerminalReplies replies, std::size_t from = 0) {
  const bool handshake = replies == TerminalReplies::Kitty  ? terminal.KittyFlagsPushed() == 1
                         : replies == TerminalReplies::None ? true
                                                            : terminal.ModifyOtherKeys() == 2;
  if (program.fullScreen) {
    return handshake && terminal.AltScreen() && terminal.ScreenContains(DriverTitle) &&
           terminal.RawOutput().find("footer: F10 ends", from) != std::string::npos;
  }
  return handshake && terminal.RawOutput().find(KeyCheckStarted, from) != std::string::npos;
}

// Waits until `program` has started and its handshake is made.
void WaitForProgram(PtyTerminal& terminal, const SessionProgram& program,
                    TerminalReplies replies = TerminalReplies::Standard) {
  ASSERT_TRUE(terminal.WaitFor([&] { return ShowsItsStart(terminal, program, replies); }))
      << terminal.ScreenText() << terminal.ErrorOutput();
}

// The keys `program` has shown so far.
int KeysShown(const PtyTerminal& terminal, const SessionProgram& program) {
  if (program.fullScreen) {
    const std::string row = terminal.Row(2);
    return row.rfind("keys: ", 0) == 0 ? std::stoi(row.substr(6)) : -1;
  }
  const std::string& raw = terminal.RawOutput();
  const std::size_t start = raw.find(KeyCheckStarted);
  if (start == std::string::npos) return -1;
  int lines = 0;
  for (std::size_t at = raw.find("  -> ", start); at != std::string::npos;
       at = raw.find("  -> ", at + 1)) {
    ++lines;
  }
  return lines - 1;  // the heads of the columns end in "-> code and list name"
}

// The terminal is as it was before `program` took it (see ExpectRestored).
void ExpectGivenBack(const PtyTerminal& terminal, const SessionProgram& program,
                     TerminalReplies replies) {
  if (program.fullScreen) {
    ExpectRestored(terminal, replies);
    return;
  }
  ExpectKeyCheckRestored(terminal);
}

// Ends `program` the way it ends on its own (F10; three Esc presses), with
// status 0 and the terminal given back.
void EndProgramNormally(PtyTerminal& terminal, const SessionProgram& program,
                        TerminalReplies replies) {
  const char* esc = replies == TerminalReplies::Kitty ? "\x1B[27u" : "\x1B";
  terminal.SendBytes(program.fullScreen ? std::string("\x1B[21~")  // F10
                                        : std::string(esc) + esc + esc);
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(0)) << end << terminal.ErrorOutput();
  ExpectGivenBack(terminal, program, replies);
}

// --- The command line, without a terminal ------------------------------------

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the editor with its standard output and error on pipes; standard input
// is a pseudo-terminal when `terminalInput`, else /dev/null.
RunResult RunPiped(const std::vector<std::string>& arguments, bool terminalInput,
                   const char* program = Editor) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  int master = -1;
  int slave = -1;
  if (terminalInput) {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int input = terminalInput ? slave : open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(program, pointers.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (terminalInput) close(slave);
  RunResult result;
  // The outputs are short: reading one after the other cannot fill a pipe.
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, got);
  while ((got = read(err[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, got);
  close(out[0]);
  close(err[0]);
  if (master >= 0) close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return result;
}

TEST(CommandLine, HelpVersionAndBadOptions) {
  const RunResult help = RunPiped({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: keyseq", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  const RunResult version = RunPiped({"--version"}, false);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("keyseq ", 0), 0u) << version.out;

  for (const char* option : {"--frobnicate", "-x", "-"}) {
    SCOPED_TRACE(option);
    const RunResult bad = RunPiped({option, "file.keys"}, false);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find(option), std::string::npos) << bad.err;
    // One line and a pointer to the help, not the help itself.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 2) << bad.err;
    EXPECT_NE(bad.err.find("\nTry 'keyseq --help' for more information.\n"), std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.err.find("usage: keyseq"), std::string::npos) << bad.err;
  }

  // After "--" a name that looks like an option is the file: the program goes
  // on to look for its terminal.
  const RunResult name = RunPiped({"--", "--help"}, false);
  EXPECT_EQ(name.status, 2);
  EXPECT_EQ(name.out, "");
  EXPECT_EQ(name.err.find("usage"), std::string::npos) << name.err;
  EXPECT_NE(name.err.find("not a terminal"), std::string::npos) << name.err;
}

TEST(CommandLine, RefusesWhatIsNotATerminal) {
  struct Case {
    bool terminalInput;
    const char* reason;
  };
  const Case cases[] = {
      {false, "keyseq: standard input is not a terminal\n"},
      {true, "keyseq: standard output is not a terminal\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const RunResult result = RunPiped({}, c.terminalInput);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.reason);
    EXPECT_EQ(result.out, "") << "the screen was touched";
  }
}

TEST(CommandLine, TerminalThatCannotBeSetUpEndsWithStatusTwo) {
  // The driver opens the terminal without asking isatty first: the device's
  // own check refuses standard input, before anything is written.
  const RunResult result = RunPiped({}, false, Driver);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("keyseq: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.out, "") << Printable(result.out);
}

// A terminal that says it can do nothing but print lines (Emacs's shell
// buffer, say) cannot show the editor: the program says so and ends before
// it writes anything to it or changes its settings.
TEST(CommandLine, DumbTerminalIsRefusedBeforeItIsTaken) {
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    const char* shows;
  } cases[] = {
      {Editor, {}, "the editor"},
      {Driver, {}, "the editor"},
      {Editor, {"--keys"}, "the key check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.shows);
    PtyTerminal terminal(c.program, c.arguments,
                         WithReplies(TerminalReplies::Standard, {"TERM=dumb"}));
    const ProcessEnd end = terminal.WaitExit();
    EXPECT_TRUE(end.Exited(2)) << end;
    EXPECT_EQ(terminal.ErrorOutput(),
              std::string("keyseq: this terminal (TERM=dumb) cannot show ") + c.shows + "\n");
    EXPECT_EQ(terminal.RawOutput(), "") << Printable(terminal.RawOutput());
    EXPECT_TRUE(SameSettings(terminal.CurrentSettings(), terminal.InitialSettings()));
  }
}

// Without TERM, or with an empty one, nothing says the terminal cannot show
// the editor: it starts as on any terminal.
TEST(CommandLine, MissingTermStillStarts) {
  for (const char* term : {"TERM", "TERM="}) {
    SCOPED_TRACE(term);
    PtyTerminal terminal(Editor, {}, WithReplies(TerminalReplies::Standard, {term}));
    WaitForStart(terminal, EditorHeader);
    QuitEditor(terminal, "y");
  }
}

// --- Start-up and the key protocol handshake ---------------------------------

TEST(TerminalStart, ShowsTheScreenAndNegotiatesTheKeyProtocol) {
  // After bracketed paste: the application keypad, xterm's Num Lock mode saved
  // and turned off (neither on the Linux console), the kitty flags query and
  // the device attributes query.
  constexpr std::string_view KeyModes =
      "\x1B[?2004h"             // bracketed paste on
      "\x1B="                   // application keypad on
      "\x1B[?1035s\x1B[?1035l"  // save xterm's Num Lock mode, turn it off
      "\x1B[?u\x1B[c";          // the kitty query, the device attributes query
  constexpr std::string_view LinuxKeyModes = "\x1B[?2004h\x1B[?u\x1B[c";
  struct Case {
    const char* name;
    TerminalReplies replies;
    const char* term;
    int kittyFlags;       // pushed levels of kitty flags expected
    int modifyOtherKeys;  // level expected
  };
  const Case cases[] = {
      {"kitty terminal", TerminalReplies::Kitty, "TERM=xterm-kitty", 1, 0},
      {"xterm-like terminal", TerminalReplies::Standard, "TERM=xterm-256color", 0, 2},
      {"xterm", TerminalReplies::Xterm, "TERM=xterm-256color", 0, 2},
      {"Linux console", TerminalReplies::Standard, "TERM=linux", 0, 0},
      // A terminal that answers nothing still gets its screen at once.
      {"silent terminal", TerminalReplies::None, "TERM=xterm-256color", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool linuxConsole = std::string_view(c.term) == "TERM=linux";
    PtyTerminal terminal(Editor, {}, WithReplies(c.replies, {c.term}));
    WaitForStart(terminal, EditorHeader);
    EXPECT_TRUE(terminal.AltScreen());
    EXPECT_TRUE(terminal.BracketedPaste());
    EXPECT_EQ(terminal.ApplicationKeypad(), !linuxConsole);
    EXPECT_EQ(terminal.NumLockMode(), linuxConsole);
    EXPECT_NE(terminal.RawOutput().find(linuxConsole ? LinuxKeyModes : KeyModes), std::string::npos)
        << Printable(terminal.RawOutput());
    if (c.replies != TerminalReplies::None) {
      EXPECT_TRUE(terminal.WaitFor([&] {
        return terminal.KittyFlagsPushed() == c.kittyFlags &&
               terminal.ModifyOtherKeys() == c.modifyOtherKeys;
      }));
    }
    // kitty: every key as an escape code, with event types; others are asked
    // for modifyOtherKeys, which is queried at once.
    if (c.kittyFlags > 0) {
      EXPECT_EQ(terminal.KittyFlags(), 31);
    }
    if (c.modifyOtherKeys > 0) {
      EXPECT_NE(terminal.RawOutput().find("\x1B[>4;2m\x1B[?4m"), std::string::npos)
          << Printable(terminal.RawOutput());
    }
    // The replies are never taken for keys: nothing gets recorded.
    terminal.Pump(100ms);
    EXPECT_EQ(terminal.KittyFlagsPushed(), c.kittyFlags);
    EXPECT_EQ(terminal.ModifyOtherKeys(), c.modifyOtherKeys);
    EXPECT_EQ(terminal.Row(3), terminal.Row(10)) << terminal.ScreenText();
  }
}

// valgrind keeps a real-time signal for itself, so that a handler cannot be
// installed for it: the program starts without one and works as ever.
TEST(TerminalStart, StartsWhereTheEnvironmentReservesASignal) {
  if (KEYSEQ_SANITIZED)
    GTEST_SKIP() << "a program built with the sanitizers cannot run under valgrind";
  if (access("/usr/bin/valgrind", X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  PtyTerminal terminal("/usr/bin/valgrind", {"--quiet", "--tool=none", Editor});
  ASSERT_TRUE(terminal.WaitForText(EditorHeader, 10s))
      << terminal.ScreenText() << terminal.ErrorOutput();
  QuitEditor(terminal, "y");
  EXPECT_EQ(terminal.ErrorOutput(), "");
}

// --- Keys ----------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> codes;  // empty: the key gives no code
};

// Sends each case's bytes to the driver and checks the codes it read. After
// each case a marker key (`) separates the next one, so that a case that gives
// nothing is seen to give nothing.
// Returns the number of keys read.
int CheckKeys(PtyTerminal& terminal, const std::vector<KeyCase>& cases) {
  int count = 0;
  std::vector<std::string> expected;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with input " + Printable(c.bytes));
    terminal.SendBytes(c.bytes);
    count += static_cast<int>(c.codes.size());
    expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    // A lone ESC must time out before the marker comes.
    EXPECT_TRUE(terminal.WaitForText(DriverCount(count))) << terminal.ScreenText();
    terminal.SendBytes("`");
    ++count;
    expected.push_back("2960");
    EXPECT_TRUE(terminal.WaitForText(DriverCount(count))) << terminal.ScreenText();
    EXPECT_EQ(DriverCodes(terminal), expected);
    if (DriverCodes(terminal) != expected) return -1;
  }
  return count;
}

TEST(TerminalKeys, LegacyBytesGiveTheirCodes) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
  CheckKeys(terminal, {
                          {"a", "a", {"1E61"}},
                          {"Shift+A", "A", {"1E41"}},
                          {"Ctrl+A", "\x01", {"1E01"}},
                          {"Alt+A",
                           "\x1B"
                           "a",
                           {"1E00"}},
                          {"Enter", "\r", {"1C0D"}},
                          {"Backspace (the erase character)", "\x7F", {"0E08"}},
                          {"Up", "\x1B[A", {"4800"}},
                          {"Ctrl+Left", "\x1B[1;5D", {"7300"}},
                          {"F1", "\x1BOP", {"3B00"}},
                          {"Shift+F5", "\x1B[15;2~", {"5800"}},
                          {"Esc alone, after the timeout", "\x1B", {"011B"}},
                          {"F11 gives nothing", "\x1B[23~", {}},
                          {"an unknown sequence gives nothing", "\x1B[99;9z", {}},
                          {"modifyOtherKeys Ctrl+I", "\x1B[27;5;105~", {"1709"}},
                          {"é", "\xC3\xA9", {"0082"}},
                          {"two keys in one read", "xy", {"2D78", "1579"}},
                          {"Ctrl+H, modifyOtherKeys not confirmed", "\b", {"2308"}},
                          {"konsole's Ctrl+F1", "\x1BO5P", {"5E00"}},
                          {"xterm's Menu key gives nothing", "\x1B[29~", {}},
                          {"Ctrl+keypad 7 (xterm, SS3 with a modifier)", "\x1BO5w", {"7700"}},
                          {"Shift+keypad 5 without Num Lock", "\x1B[1;2E", {"4C35"}},
                          {"st's Insert and Delete", "\x1B[4h\x1B[P", {"5200", "5300"}},
                          {"keypad 7 with Num Lock on (xterm)", "\x1BOw", {"4737"}},
                      });
}

TEST(TerminalKeys, ConfirmedModifyOtherKeysMakesBackspaceCtrlBackspace) {
  PtyTerminal terminal(Driver, {}, WithReplies(TerminalReplies::Xterm));
  WaitForStart(terminal, DriverTitle);
  // The terminal answers the query as soon as it reads it: its answer comes
  // before the keys sent after.
  ASSERT_TRUE(terminal.WaitFor(
      [&] { return terminal.ModifyOtherKeys() == 2 && terminal.ModifyOtherKeysQueries() == 1; }));
  CheckKeys(terminal, {
                          {"Ctrl+Backspace", "\b", {"0E7F"}},
                          {"Ctrl+H", "\x1B[27;5;104~", {"2308"}},
                      });
}

TEST(TerminalKeys, StAndRxvtSendTheirKeypadWithoutNumLockAsSs3) {
  const struct {
    const char* term;
    std::vector<std::string> shiftF3;  // what CSI 25~ gives: rxvt's Shift+F3 only
  } terminals[] = {{"TERM=st-256color", {}}, {"TERM=rxvt-unicode-256color", {"5600"}}};
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.term);
    PtyTerminal terminal(Driver, {}, WithReplies(TerminalReplies::Standard, {t.term}));
    WaitForStart(terminal, DriverTitle);
    CheckKeys(terminal, {
                            {"keypad 7 without Num Lock", "\x1BOw", {"4700"}},
                            {"keypad . without Num Lock", "\x1BOn", {"5300"}},
                            {"CSI 25~", "\x1B[25~", t.shiftF3},
                        });
  }
}

TEST(TerminalKeys, TheTerminalsEraseCharacterIsBackspace) {
  PtyOptions options;
  options.erase = 0x08;
  PtyTerminal terminal(Driver, {}, options);
  WaitForStart(terminal, DriverTitle);
  CheckKeys(terminal, {
                          {"Backspace (^H, the erase character)", "\x08", {"0E08"}},
                          {"Ctrl+Backspace (7Fh)", "\x7F", {"0E7F"}},
                      });
}

TEST(TerminalKeys, KittyProtocolGivesTheirCodes) {
  PtyTerminal terminal(Driver, {}, WithReplies(TerminalReplies::Kitty));
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.KittyFlagsPushed() == 1; }));
  const int count = CheckKeys(terminal, {
                                            {"a", "\x1B[97u", {"1E61"}},
                                            {"Ctrl+C", "\x1B[99;5u", {"2E03"}},
                                            {"Esc, at once", "\x1B[27u", {"011B"}},
                                            {"keypad 0 with Num Lock", "\x1B[57399;129u", {"5230"}},
                                            {"a release gives nothing", "\x1B[97;1:3u", {}},
                                            {"Shift alone gives nothing", "\x1B[57441;2u", {}},
                                            {"Ctrl+Pause is Ctrl+Break", "\x1B[57362;5u", {"0000"}},
                                            {"Alt, keypad 6 and 5, Alt released",
                                             "\x1B[57443;3u\x1B[57405;131u\x1B[57404;131u"
                                             "\x1B[57443;3:3u",
                                             {"0041"}},
                                            {"a bare CSI P is F1", "\x1B[P", {"3B00"}},
                                            {"Shift+A, no shifted key", "\x1B[97;2u", {"1E41"}},
                                        });
  EXPECT_GT(count, 0);
}

TEST(TerminalKeys, PasteArrivesAsKeysInFewFrames) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
  constexpr int Length = 10000;
  const std::size_t before = terminal.RawOutput().size();
  // Eleven letters over and over: each slot gets a different code each time.
  std::string text;
  for (int i = 0; i < Length - 1; ++i) text += static_cast<char>('a' + i % 11);
  terminal.SendBytes("\x1B[200~" + text + "\n\x1B[201~");
  ASSERT_TRUE(terminal.WaitForText(DriverCount(Length), 5s)) << terminal.ScreenText();
  // The last slot used holds the Enter of the paste's line break.
  const std::vector<std::string> codes = DriverCodes(terminal);
  ASSERT_EQ(codes.size(), 336u);
  EXPECT_EQ(codes[(Length - 1) % 336], "1C0D");
  // A frame rewrites at most the 336 codes and the count, about 1.7 KB: a
  // handful of frames stay well below the bound, while a frame per key (its
  // code, the count and the cursor: 8 bytes and more) goes far beyond it.
  const std::size_t written = terminal.RawOutput().size() - before;
  EXPECT_LT(written, static_cast<std::size_t>(Length) * 2) << "one frame per key?";
}

TEST(TerminalKeys, BellsRingOncePerWrite) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);
  terminal.SendBytes("\x07");  // Ctrl+G
  ASSERT_TRUE(terminal.WaitForText(DriverCount(1)));
  EXPECT_TRUE(terminal.WaitFor([&] { return terminal.Bells() == 1; }));
  terminal.SendBytes("\x07");
  ASSERT_TRUE(terminal.WaitForText(DriverCount(2)));
  EXPECT_TRUE(terminal.WaitFor([&] { return terminal.Bells() == 2; }));
}

TEST(TerminalStart, NoColorShowsMonochrome) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    bool colour;
  };
  const Case cases[] = {
      {"NO_COLOR unset", {}, true},
      {"NO_COLOR empty", {"NO_COLOR="}, true},
      {"NO_COLOR set", {"NO_COLOR=1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal terminal(Driver, {}, WithReplies(TerminalReplies::Standard, c.environment));
    WaitForStart(terminal, DriverTitle);
    // The driver writes "colour" in yellow on blue.
    const TerminalCell cell = terminal.Cell(60, 1);
    ASSERT_EQ(cell.text, "c");
    EXPECT_EQ(cell.foreground.kind != TerminalColour::Kind::Default, c.colour) << cell.foreground;
    EXPECT_EQ(cell.background.kind != TerminalColour::Kind::Default, c.colour) << cell.background;
  }
}

// --- Size ----------------------------------------------------------------------

TEST(TerminalSize, TooSmallShowsTheNoticeAndGrowingRepaints) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);

  terminal.Resize(60, 20);
  ASSERT_TRUE(
      terminal.WaitForText("keyseq needs a terminal of 80 \u00D7 25; this one is 60 \u00D7 20"))
      << terminal.ScreenText();
  EXPECT_FALSE(terminal.ScreenContains(DriverTitle));

  // Narrower than the notice: it wraps at word boundaries.
  terminal.Resize(30, 10);
  ASSERT_TRUE(terminal.WaitForText("this one is 30 \u00D7 10")) << terminal.ScreenText();
  EXPECT_EQ(terminal.Row(1), "keyseq needs a terminal of 80 ") << terminal.ScreenText();

  // Keys are still read while the notice shows.
  terminal.SendBytes("q");

  terminal.Resize(80, 25);
  // The repaint may arrive in several reads: wait for its last row too.
  ASSERT_TRUE(terminal.WaitFor([&] {
    return terminal.ScreenContains(DriverCount(1)) && terminal.ScreenContains("footer: F10 ends");
  })) << terminal.ScreenText();
  EXPECT_TRUE(terminal.ScreenContains(DriverTitle));
  EXPECT_FALSE(terminal.ScreenContains("needs a terminal"));
  EXPECT_EQ(DriverCodes(terminal), std::vector<std::string>{"1071"});

  // Larger: the screen at the top left, the rest blank.
  terminal.Resize(100, 30);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Cols() == 100; }));
  terminal.SendBytes("w");
  ASSERT_TRUE(terminal.WaitFor([&] {
    return terminal.ScreenContains(DriverCount(2)) &&
           terminal.Row(25).substr(0, 16) == "footer: F10 ends";
  })) << terminal.ScreenText();
  for (int row = 26; row <= 30; ++row) EXPECT_EQ(terminal.Row(row), std::string(100, ' '));
  EXPECT_EQ(terminal.Row(1).substr(80), std::string(20, ' '));
}

TEST(TerminalSize, StartingTooSmallShowsTheNotice) {
  PtyOptions options;
  options.cols = 79;
  PtyTerminal terminal(Editor, {}, options);
  ASSERT_TRUE(terminal.WaitForText("this one is 79 \u00D7 25")) << terminal.ScreenText();
  terminal.Resize(80, 25);
  ASSERT_TRUE(terminal.WaitForText(EditorHeader)) << terminal.ScreenText();
}

// --- Ways out --------------------------------------------------------------------

TEST(TerminalExit, QuitGivesTheTerminalBack) {
  for (const TerminalReplies replies : {TerminalReplies::Kitty, TerminalReplies::Standard}) {
    SCOPED_TRACE(replies == TerminalReplies::Kitty ? "kitty" : "standard");
    PtyTerminal terminal(Editor, {}, WithReplies(replies));
    WaitForStart(terminal, EditorHeader);
    ASSERT_TRUE(terminal.WaitFor(
        [&] { return terminal.KittyFlagsPushed() + terminal.ModifyOtherKeys() > 0; }));
    terminal.SendBytes(replies == TerminalReplies::Kitty ? "\x1B[27u" : "\x1B");
    ASSERT_TRUE(terminal.WaitForText("Are you sure (Y/N)?")) << terminal.ScreenText();
    terminal.SendBytes("y");
    const ProcessEnd end = terminal.WaitExit();
    EXPECT_TRUE(end.Exited(0)) << end << terminal.ErrorOutput();
    EXPECT_EQ(terminal.ErrorOutput(), "");
    ExpectRestored(terminal, replies);
  }
}

TEST(TerminalExit, DriverEndsThroughEndProgram) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
  terminal.SendBytes("\x1B[21~");  // F10
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(0)) << end << terminal.ErrorOutput();
  ExpectRestored(terminal, TerminalReplies::Standard);
  // The banner goes to the normal screen, after the terminal was given back.
  EXPECT_TRUE(terminal.ScreenContains("driver ended")) << terminal.ScreenText();
}

// The terminal's signal keys work again once it is given back. A Ctrl+C then,
// while the program still writes its last words, does not end it by SIGINT: it
// ends as it meant to, with its own status.
TEST(TerminalExit, CtrlCAfterTheTerminalIsGivenBackKeepsTheStatus) {
  PtyTerminal terminal(Driver, {});
  WaitForDriver(terminal);
  terminal.SendBytes("\x1B[19~");  // F8: ends with a long banner
  ASSERT_TRUE(terminal.WaitFor(
      [&] { return SameSettings(terminal.CurrentSettings(), terminal.InitialSettings()); }));
  terminal.SetReadingOutput(false);  // the banner's writes wait now
  terminal.SendBytes("\x03");        // Ctrl+C, a signal key again
  terminal.Pump(50ms);
  terminal.SetReadingOutput(true);
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(0)) << end;
}

TEST(TerminalExit, SignalsFromOutsideRestoreAndEndBySignal) {
  const SessionProgram TheEditor{"the editor", Editor, {}, true};
  for (const SessionProgram& program : {TheEditor, EditorDevice, KeyCheck}) {
    // SIGUSR1 and a real-time signal stand for the other signals whose
    // default action ends the program, SIGXCPU and SIGSEGV for the crash
    // signals.
    for (const int signal :
         {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGRTMIN + 1, SIGXCPU, SIGSEGV}) {
      SCOPED_TRACE(std::string(program.name) + ", " + strsignal(signal));
      const auto terminal = StartProgram(program, TerminalReplies::Kitty);
      if (program.path == Editor && program.arguments.empty()) {
        WaitForStart(*terminal, EditorHeader);
        ASSERT_TRUE(terminal->WaitFor([&] { return terminal->KittyFlagsPushed() == 1; }));
      } else {
        WaitForProgram(*terminal, program, TerminalReplies::Kitty);
      }
      terminal->Kill(signal);
      const ProcessEnd end = terminal->WaitExit();
      EXPECT_TRUE(end.Signalled(signal)) << end << terminal->ErrorOutput();
      ExpectGivenBack(*terminal, program, TerminalReplies::Kitty);
      // SIGTERM and SIGHUP end through the main flow and its hook (the
      // driver's writes to standard error); the others at once.
      const bool hooked = program.path == Driver && (signal == SIGTERM || signal == SIGHUP);
      EXPECT_EQ(terminal->ErrorOutput(),
                hooked ? "termination hook " + std::to_string(signal) + "\n" : "");
    }
  }
}

TEST(TerminalExit, FileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
  TempDir dir;
  const std::string file = dir / "list.keys";
  // The shell sets the limit and becomes the editor.
  PtyTerminal terminal("/bin/sh", {"-c", "ulimit -f 0 && exec \"$0\" \"$1\"", Editor, file});
  WaitForStart(terminal, EditorHeader);
  terminal.SendBytes("a");
  ASSERT_TRUE(terminal.WaitForText("a         97  30")) << terminal.ScreenText();
  terminal.SendBytes("\x1BOQ");  // F2
  ASSERT_TRUE(terminal.WaitForText("Save as :")) << terminal.ScreenText();
  // The write fails (EFBIG, not SIGXFSZ): the dialog asks again; Esc leaves it.
  terminal.SendBytes("\r");
  terminal.SendBytes("\x1B");
  ASSERT_TRUE(terminal.WaitFor([&] { return !terminal.ScreenContains("Save as :"); }))
      << terminal.ScreenText() << terminal.ErrorOutput();
  EXPECT_FALSE(std::filesystem::exists(file));
  QuitEditor(terminal, "y");
}

// Waits up to three seconds for the program to wait for its terminal to take
// what it writes, as when the terminal reads nothing and the pty's buffer is
// full: it is in the write system call, or in a poll of that one descriptor
// (while it waits for input, it polls two).
bool WaitForBlockedWrite(PtyTerminal& terminal) {
  for (int look = 0; look < 600; ++look) {
    std::ifstream file("/proc/" + std::to_string(terminal.Pid()) + "/syscall");
    long number = -1;
    std::string descriptors, count;
    if (file >> number >> descriptors >> count) {
      if (number == SYS_write || (number == SYS_poll && count == "0x1")) return true;
    }
    terminal.Pump(5ms);
  }
  return false;
}

// Makes `program` write to a terminal that has stopped reading (a stalled
// connection, a paused pane) with a pty full of what it has not read: the
// line or the frame for a key blocks.
void BlockAWrite(PtyTerminal& terminal) {
  terminal.SetReadingOutput(false);
  terminal.FillOutput();
  terminal.SendBytes("a");
  ASSERT_TRUE(WaitForBlockedWrite(terminal)) << "the program's write never blocked";
}

TEST(TerminalExit, SignalsEndTheProgramWhileTheTerminalReadsNothing) {
  struct Case {
    const char* name;
    bool stopFirst;  // SIGTSTP before the signal
    int signal;
    bool hooked;                   // the program ends through the termination hook
    bool errorOnTerminal = false;  // standard error is the terminal, not a pipe
  };
  const Case cases[] = {
      {"SIGTERM", false, SIGTERM, true},
      {"SIGHUP", false, SIGHUP, true},
      {"SIGTSTP, then SIGTERM", true, SIGTERM, true},
      {"SIGINT", false, SIGINT, false},
      // The hook's message to the terminal is dropped, not waited for.
      {"SIGTERM, standard error on the terminal", false, SIGTERM, true, true},
  };
  for (const SessionProgram& program : SessionPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.name) + ", " + c.name);
      PtyOptions options;
      options.errorOnTerminal = c.errorOnTerminal;
      const auto terminal = StartProgram(program, TerminalReplies::Standard, options);
      WaitForProgram(*terminal, program);
      BlockAWrite(*terminal);
      if (c.stopFirst) {
        // The stop gives up the write and gives the terminal back, which
        // waits for the terminal to take the bytes.
        terminal->Kill(SIGTSTP);
        terminal->Pump(20ms);
        ASSERT_TRUE(WaitForBlockedWrite(*terminal));
      }
      const auto start = std::chrono::steady_clock::now();
      terminal->Kill(c.signal);
      const ProcessEnd end = terminal->WaitExit();
      // Giving the terminal back waits a second at most.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
      EXPECT_TRUE(end.Signalled(c.signal)) << end << terminal->ErrorOutput();
      const bool hookWrites = program.path == Driver && c.hooked && !c.errorOnTerminal;
      EXPECT_EQ(terminal->ErrorOutput(),
                hookWrites ? "termination hook " + std::to_string(c.signal) + "\n" : "");
      // The escape sequences may not have got through; the settings did.
      EXPECT_TRUE(SameSettings(terminal->CurrentSettings(), terminal->InitialSettings()));
    }
  }
}

// A program that starts on a terminal whose output is stopped waits to write
// its first bytes. A signal that would end it ends it from there, with the
// terminal's settings given back: one recorded for the main flow, and those
// only sent from outside (SIGUSR1, a real-time signal), which are held until
// the program first waits.
TEST(TerminalExit, SignalsEndTheProgramThatStartsOnAStoppedTerminal) {
  const SessionProgram TheEditor{"the editor", Editor, {}, true};
  for (const SessionProgram& program : {TheEditor, EditorDevice, KeyCheck}) {
    for (const int signal : {SIGTERM, SIGUSR1, SIGRTMIN + 1}) {
      SCOPED_TRACE(std::string(program.name) + ", " + strsignal(signal));
      PtyOptions options;
      options.outputStoppedAtStart = true;
      const auto terminal = StartProgram(program, TerminalReplies::Standard, options);
      ASSERT_TRUE(WaitForBlockedWrite(*terminal)) << "the program's first write never blocked";
      terminal->Kill(signal);
      const ProcessEnd end = terminal->WaitExit();
      EXPECT_TRUE(end.Signalled(signal)) << end << terminal->ErrorOutput();
      EXPECT_TRUE(SameSettings(terminal->CurrentSettings(), terminal->InitialSettings()));
    }
  }
}

// Standard input, output and error share one open file description with the
// shell and every other program on the terminal. The program never makes it
// non-blocking, not even while a signal ends it on a terminal that reads
// nothing, so that a SIGKILL at any moment cannot leave it so for the next
// program.
TEST(TerminalExit, NeverMakesTheSharedTerminalNonBlocking) {
  for (const SessionProgram& program : SessionPrograms) {
    SCOPED_TRACE(program.name);
    PtyOptions options;
    options.errorOnTerminal = true;
    const auto terminal = StartProgram(program, TerminalReplies::Standard, options);
    WaitForProgram(*terminal, program);
    ASSERT_EQ(terminal->DescriptionFlags(STDOUT_FILENO) & O_NONBLOCK, 0);
    BlockAWrite(*terminal);
    terminal->Kill(SIGTERM);
    // Giving the terminal back waits up to a second for it to read.
    int looks = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 3s;  // it did not end
    for (int flags; (flags = terminal->DescriptionFlags(STDOUT_FILENO)) >= 0 &&
                    std::chrono::steady_clock::now() < giveUp;
         ++looks) {
      ASSERT_EQ(flags & O_NONBLOCK, 0) << "after " << looks << " looks";
      terminal->Pump(1ms);
    }
    EXPECT_GT(looks, 10);
    EXPECT_TRUE(terminal->WaitExit().Signalled(SIGTERM));
  }
}

TEST(TerminalExit, HangUpEndsBySighupThroughTheHook) {
  for (const SessionProgram& program : SessionPrograms) {
    SCOPED_TRACE(program.name);
    const auto terminal = StartProgram(program);
    WaitForProgram(*terminal, program);
    terminal->HangUp();
    const ProcessEnd end = terminal->WaitExit();
    EXPECT_TRUE(end.Signalled(SIGHUP)) << end << terminal->ErrorOutput();
    EXPECT_EQ(terminal->ErrorOutput(), program.path == Driver ? "termination hook 1\n" : "");
  }
}

TEST(TerminalExit, CrashRestoresAndStillDiesBySegv) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
  terminal.SendBytes("\x1B[20~");  // F9: the driver crashes
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Signalled(SIGSEGV)) << end << terminal.ErrorOutput();
  ExpectRestored(terminal, TerminalReplies::Standard);
}

TEST(TerminalExit, FatalRuntimeErrorRestoresFirstThenReports) {
  // Reading a process's own memory from offset 0 fails with EIO: a read error
  // on the key file, which ends the program at once.
  PtyTerminal terminal(Editor, {"/proc/self/mem"});
  const ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(154)) << end << terminal.ErrorOutput();
  const std::string& raw = terminal.RawOutput();
  const std::size_t restored = raw.rfind(std::string(CommonRestore));
  ASSERT_NE(restored, std::string::npos) << Printable(raw);
  const std::size_t report = raw.find("Runtime error 154 at ");
  ASSERT_NE(report, std::string::npos) << Printable(raw);
  EXPECT_GT(report, restored) << "the report goes to the normal screen";
  EXPECT_TRUE(terminal.ScreenContains("Runtime error 154 at ")) << terminal.ScreenText();
  EXPECT_FALSE(terminal.AltScreen());
  EXPECT_FALSE(terminal.BracketedPaste());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_TRUE(SameSettings(terminal.CurrentSettings(), terminal.InitialSettings()));
}

// A terminal that answers late, as over a slow connection: when the program
// ends at once, the answers to its start-up queries would come after the
// terminal is given back and show in the shell, echoed as ^[[?...c or, from
// xterm, ^[[>4;2m. The program waits for the answers still outstanding (a
// tenth of a second at most) and swallows them: the editor on a read error of
// its key file, before it read any reply; the editor's device ended just
// after it asked for modifyOtherKeys; the key check ended by three Esc
// presses typed before any reply came.
TEST(TerminalExit, LateAnswersToTheStartUpQueriesDoNotReachTheShell) {
  const struct {
    const char* what;
    const char* program;
    const char* arguments;
    std::string_view endAfter;  // the output after which the keys are typed
    const char* keys;
    int status;
    const char* shown;  // on the screen at the end
  } cases[] = {
      {"the editor", Editor, " /proc/self/mem", {}, "", 154, "Runtime error 154 at "},
      {"the editor's device", Driver, "", "\x1B[?4m", "\x1B[21~", 0, "driver ended"},
      {"the key check", Editor, " --keys", "\x1B[c", "\x1B\x1B\x1B", 0,
       "Three Esc presses in a row: the end."},
  };
  for (const auto& c : cases) {
    for (const TerminalReplies replies : {TerminalReplies::Standard, TerminalReplies::Xterm}) {
      SCOPED_TRACE(std::string(c.what) +
                   (replies == TerminalReplies::Xterm ? ", xterm" : ", standard"));
      PtyOptions options;
      options.replies = replies;
      options.replyDelay = 20ms;
      // The shell runs the program, then stays a while with the terminal in
      // its own settings, echoing what comes.
      PtyTerminal terminal(
          "/bin/sh",
          {"-c", std::string("\"$0\"") + c.arguments + "; status=$?; sleep 0.3; exit $status",
           c.program},
          options);
      if (!c.endAfter.empty()) {
        ASSERT_TRUE(terminal.WaitFor(
            [&] { return terminal.RawOutput().find(c.endAfter) != std::string::npos; }));
        terminal.SendBytes(c.keys);
      }
      const ProcessEnd end = terminal.WaitExit();
      EXPECT_TRUE(end.Exited(c.status)) << end << terminal.ErrorOutput();
      EXPECT_TRUE(terminal.ScreenContains(c.shown)) << terminal.ScreenText();
      EXPECT_EQ(terminal.RawOutput().find("^["), std::string::npos) << terminal.ScreenText();
    }
  }
}

TEST(TerminalExit, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
  for (const SessionProgram& program : SessionPrograms) {
    SCOPED_TRACE(program.name);
    const auto terminal = StartProgram(program, TerminalReplies::Kitty);
    WaitForProgram(*terminal, program, TerminalReplies::Kitty);

    terminal->Kill(SIGTSTP);
    const ProcessEnd stopped = terminal->WaitStopped();
    ASSERT_EQ(stopped.kind, ProcessEnd::Kind::Stopped) << stopped;
    ExpectGivenBack(*terminal, program, TerminalReplies::Kitty);

    // Taken again: the whole screen was sent again, not only what changed
    // (nothing did); the key check writes its first line again.
    const std::size_t before = terminal->RawOutput().size();
    terminal->Kill(SIGCONT);
    ASSERT_TRUE(terminal->WaitFor([&] {
      return ShowsItsStart(*terminal, program, TerminalReplies::Kitty, before);
    })) << terminal->ScreenText();
    EXPECT_FALSE(SameSettings(terminal->CurrentSettings(), terminal->InitialSettings()));
    EXPECT_TRUE(terminal->BracketedPaste());
    EXPECT_EQ(terminal->KittyFlagsPushed(), 1);

    // And it still reads keys.
    terminal->SendBytes("\x1B[97u");
    ASSERT_TRUE(terminal->WaitFor([&] { return KeysShown(*terminal, program) == 1; }))
        << terminal->ScreenText();
    EndProgramNormally(*terminal, program, TerminalReplies::Kitty);
  }
}

TEST(TerminalExit, ContinueForgetsTheInputOfBeforeTheStop) {
  PtyTerminal terminal(Driver, {});
  WaitForStart(terminal, DriverTitle);
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
  // A paste that the stop cuts short: its closing bracket never comes.
  terminal.SendBytes("\x1B[200~a");
  ASSERT_TRUE(terminal.WaitForText(DriverCount(1))) << terminal.ScreenText();

  terminal.Kill(SIGTSTP);
  const ProcessEnd stopped = terminal.WaitStopped();
  ASSERT_EQ(stopped.kind, ProcessEnd::Kind::Stopped) << stopped;
  // Meanwhile the shell makes ^H the erase character.
  termios settings = terminal.CurrentSettings();
  settings.c_cc[VERASE] = 0x08;
  terminal.ChangeSettings(settings);
  terminal.Kill(SIGCONT);
  WaitForDriverAgain(terminal);

  // Keys again, not pasted text; ^H is Backspace now and 7Fh Ctrl+Backspace.
  terminal.SendBytes("\x1B[A\x08\x7F");
  ASSERT_TRUE(terminal.WaitForText(DriverCount(4))) << terminal.ScreenText();
  EXPECT_EQ(DriverCodes(terminal), (std::vector<std::string>{"1E61", "4800", "0E08", "0E7F"}));
}

// A SIGCONT to a program that is running, not stopped, changes nothing: the
// terminal is not given back and taken again, no typed key is thrown away,
// the shell's screen never shows and the key check does not start over.
TEST(TerminalExit, ContinueWhileRunningKeepsEveryKey) {
  for (const SessionProgram& program : SessionPrograms) {
    SCOPED_TRACE(program.name);
    const auto terminal = StartProgram(program);
    WaitForProgram(*terminal, program);
    const std::size_t before = terminal->RawOutput().size();
    constexpr int Rounds = 20;
    constexpr int KeysPerRound = 100;
    for (int round = 0; round < Rounds; ++round) {
      terminal->SendBytes(std::string(KeysPerRound, static_cast<char>('a' + round % 26)));
      terminal->Kill(SIGCONT);
      terminal->Pump(1ms);
    }
    ASSERT_TRUE(terminal->WaitFor([&] {
      return KeysShown(*terminal, program) == Rounds * KeysPerRound;
    })) << KeysShown(*terminal, program)
        << " keys: keys were lost";
    EXPECT_EQ(terminal->RawOutput().find("\x1B[?2004l", before), std::string::npos)
        << "the terminal was given back";
    EXPECT_EQ(terminal->RawOutput().find("Key protocol:", before), std::string::npos)
        << "the key check started over";
    EXPECT_EQ(terminal->AltScreen(), program.fullScreen);
    EndProgramNormally(*terminal, program, TerminalReplies::Standard);
  }
}

// A SIGCONT that comes while the program gives the terminal back for a
// SIGTSTP, before it stops itself, cancels the stop: it takes the terminal
// again at once instead of waiting stopped for a SIGCONT that came already.
TEST(TerminalExit, ContinueBeforeTheStopCancelsIt) {
  PtyTerminal terminal(Driver, {});
  WaitForDriver(terminal);
  // The terminal reads nothing for a while: giving it back waits.
  terminal.SetReadingOutput(false);
  terminal.FillOutput();
  terminal.Kill(SIGTSTP);
  ASSERT_TRUE(WaitForBlockedWrite(terminal)) << "giving the terminal back never waited";
  terminal.Kill(SIGCONT);
  terminal.SetReadingOutput(true);
  const ProcessEnd end = terminal.WaitStopped(500ms);
  ASSERT_EQ(end.kind, ProcessEnd::Kind::Running) << end;
  WaitForDriverAgain(terminal);
  terminal.SendBytes("q");
  ASSERT_TRUE(terminal.WaitForText(DriverCount(1))) << terminal.ScreenText();
  EndDriver(terminal);
}

// Stopped by someone else (SIGSTOP, which cannot be caught), the program
// learns of it when the shell has changed the terminal's settings meanwhile:
// then it takes the terminal afresh, and the keys typed after that count.
TEST(TerminalExit, ContinueAfterAStopBySomeoneElseTakesTheTerminalAgain) {
  PtyTerminal terminal(Driver, {});
  WaitForDriver(terminal);
  terminal.Kill(SIGSTOP);
  ASSERT_EQ(terminal.WaitStopped().kind, ProcessEnd::Kind::Stopped);
  terminal.ChangeSettings(terminal.InitialSettings());  // the shell's own
  terminal.Kill(SIGCONT);
  ASSERT_TRUE(terminal.WaitFor([&] {
    return !SameSettings(terminal.CurrentSettings(), terminal.InitialSettings()) &&
           terminal.ScreenContains("footer: F10 ends");
  })) << terminal.ScreenText();
  terminal.SendBytes("\x1B[A");
  ASSERT_TRUE(terminal.WaitForText(DriverCount(1))) << terminal.ScreenText();
  EXPECT_EQ(DriverCodes(terminal), std::vector<std::string>{"4800"});
  EndDriver(terminal);
  ExpectRestored(terminal, TerminalReplies::Standard);
}

// An Esc typed after the program asked for the device attributes again (after
// modifyOtherKeys), just before the terminal's answers: the Esc is a key, the
// answers settle the handshake.
TEST(TerminalStart, EscTypedJustBeforeTheLastAnswerIsKept) {
  for (const SessionProgram& program : SessionPrograms) {
    for (const TerminalReplies replies : {TerminalReplies::Standard, TerminalReplies::Xterm}) {
      SCOPED_TRACE(std::string(program.name) +
                   (replies == TerminalReplies::Xterm ? ", xterm" : ", standard"));
      PtyOptions options;
      options.replyDelay = 30ms;
      const auto terminal = StartProgram(program, replies, options);
      ASSERT_TRUE(terminal->WaitFor(
          [&] { return terminal->RawOutput().find("\x1B[?4m\x1B[c") != std::string::npos; }));
      terminal->SendBytes("\x1B");
      WaitForProgram(*terminal, program, replies);
      ASSERT_TRUE(terminal->WaitFor([&] { return KeysShown(*terminal, program) == 1; }))
          << terminal->ScreenText();
      if (!program.fullScreen) {
        EXPECT_NE(terminal->RawOutput().find("Replies: device attributes"), std::string::npos)
            << terminal->ScreenText();
      }
      EndProgramNormally(*terminal, program, replies);
    }
  }
}

}  // namespace
}  // namespace keyseq::test
