// The whole editor as a user meets it: the real program in a pseudo-terminal,
// read back through a terminal emulator.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "memory_limit.hpp"
#include "pty_editor.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::ProcessEnd;
using keyseq::test::PtyTerminal;
using keyseq::test::TerminalCell;
using keyseq::test::TerminalColour;

constexpr const char* CommandLine =
    " F2-Save F5-Time increasing Esc-End  Ins-Insert key Del-Delete -> Set time";

// The colours of a cell as a PC attribute would give them: "fg/bg".
std::string Colours(const TerminalCell& cell) {
  const auto name = [](const TerminalColour& c) {
    return c.kind == TerminalColour::Kind::Indexed ? std::to_string(c.index) : std::string("?");
  };
  return name(cell.foreground) + "/" + name(cell.background);
}

// Columns x1..x2 of `row`, one letter a cell: '#' black on light grey (the
// bar), '.' light grey on black, '?' anything else.
std::string BarMap(const PtyTerminal& terminal, int row, int x1, int x2) {
  std::string map;
  for (int x = x1; x <= x2; ++x) {
    const std::string colours = Colours(terminal.Cell(x, row));
    map += colours == "0/7" ? '#' : colours == "7/0" ? '.' : '?';
  }
  return map;
}

// Row `row` of the terminal begins with `expected` (UTF-8).
void ExpectRowStarts(const PtyTerminal& terminal, int row, std::string_view expected) {
  EXPECT_EQ(terminal.Row(row).substr(0, expected.size()), expected) << "row " << row;
}

TEST(EditorTerminal, TypedKeysShowWithTheBarBelowThem) {
  PtyTerminal terminal(KEYSEQ_BINARY, {});
  ASSERT_TRUE(terminal.WaitForText(CommandLine)) << terminal.ScreenText();
  ExpectRowStarts(terminal, 1, " Key   Scan code   Time/18  Time");
  ExpectRowStarts(terminal, 2, " ╔════");
  ExpectRowStarts(terminal, 24, " ╚════");
  ExpectRowStarts(terminal, 25, CommandLine);
  EXPECT_EQ(BarMap(terminal, 3, 2, 37), "." + std::string(34, '#') + ".");

  terminal.SendBytes("a\x1BOP\t");  // a, F1, Tab
  ASSERT_TRUE(terminal.WaitForText("Ctrl I     9  15")) << terminal.ScreenText();
  ExpectRowStarts(terminal, 3, " ║a         97  30     0    0.0     ║");
  ExpectRowStarts(terminal, 4, " ║F1         0  59     0    0.0     ║");
  ExpectRowStarts(terminal, 5, " ║Ctrl I     9  15     0    0.0     ║");
  EXPECT_EQ(BarMap(terminal, 3, 3, 36), std::string(34, '.'));
  EXPECT_EQ(BarMap(terminal, 6, 2, 37), "." + std::string(34, '#') + ".");
  EXPECT_FALSE(terminal.CursorVisible());
  QuitEditor(terminal, "Y");
}

TEST(EditorTerminal, LoadsEditsAndSavesTheFileItWasGiven) {
  TempDir dir;
  const std::string file = dir / "list.keys";
  WriteFile(file, {'x', 0x2D, 0, 0, 'y', 0x15, 36, 0, 0, 0});
  PtyTerminal terminal(KEYSEQ_BINARY, {file});
  ASSERT_TRUE(terminal.WaitForText("y        121  21    36    2.0")) << terminal.ScreenText();

  // Down, Delete the y, retime the x to 40, then save under the offered name.
  terminal.SendBytes("\x1B[B\x1B[3~");
  ASSERT_TRUE(terminal.WaitFor([&] { return !terminal.ScreenContains("y        121"); }));
  terminal.SendBytes("\x1B[A\x1B[C");  // Up, Right
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.CursorVisible(); }));
  terminal.SendBytes("40\r");
  ASSERT_TRUE(terminal.WaitForText("x        120  45    40    2.2")) << terminal.ScreenText();
  SaveUnderOfferedName(terminal, file);
  EXPECT_EQ(ReadFile(file), (Bytes{'x', 0x2D, 40, 0, 0, 0}));
  QuitEditor(terminal);
}

// What is wrong with the file named is told before the terminal is taken:
// the program ends with status 2 and has written nothing to the terminal.
// Out of memory before the editor has taken the terminal: a message and
// status 2, with the terminal as it was. Limits a little above the smallest that lets
// keyseq start up, 16 KiB more each time, until the editor comes up.
TEST(EditorTerminal, OutOfMemoryAtStartUpLeavesTheTerminalAsItWas) {
  if (KEYSEQ_SANITIZED) GTEST_SKIP() << "a sanitizer reserves far more address space";
  const long smallest = SmallestMemoryLimit(KEYSEQ_BINARY);
  ASSERT_GT(smallest, 0) << "keyseq --version runs under no limit";
  TempDir dir;
  int refused = 0;
  for (long kib = smallest + 16; kib < smallest + 4096; kib += 16) {
    SCOPED_TRACE(::testing::Message() << "ulimit -v " << kib);
    const std::vector<std::string> args = UnderMemoryLimit(kib, {KEYSEQ_BINARY, dir / "list.keys"});
    PtyTerminal terminal(args[0], {args.begin() + 1, args.end()});
    if (terminal.WaitFor([&] { return terminal.ScreenContains(CommandLine); })) {
      QuitEditor(terminal);
      break;
    }
    const ProcessEnd end = terminal.WaitExit();
    EXPECT_EQ(terminal.ErrorOutput(), "keyseq: out of memory\n");
    EXPECT_EQ(terminal.RawOutput(), "") << "the terminal was touched";
    const termios before = terminal.InitialSettings();
    const termios after = terminal.CurrentSettings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_TRUE(end.Exited(2)) << end;
    ++refused;
  }
  EXPECT_GT(refused, 0) << "no limit left the editor out of memory while taking the terminal";
}

TEST(EditorTerminal, AFileThatCannotBeUsedIsRefusedBeforeTheTerminalIsTaken) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string writeOnly = dir / "write-only.keys";
  WriteFile(writeOnly, {'x', 0x2D, 0, 0, 0, 0});
  ASSERT_EQ(chmod(writeOnly.c_str(), 0222), 0);
  // One character more than the editor takes, with bytes that must not reach the terminal.
  const std::string long256 = dir.LongName(250) + "\x1B[2J.k";
  ASSERT_EQ(long256.size(), 256u);
  // Root reads any file: it runs the program as nobody.
  const bool root = geteuid() == 0;
  const auto program = [&](const std::string& file) {
    return root ? std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups",
                                           KEYSEQ_BINARY, file}
                : std::vector<std::string>{file};
  };
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"a file that may be written but not read", program(writeOnly),
       "keyseq: cannot open " + writeOnly + " for reading: Permission denied\n"},
      {"a name longer than 255 characters", program(long256),
       "keyseq: a file name may have at most 255 characters: " + long256.substr(0, 250) +
           "\\033[2J.k\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal terminal(root ? "/usr/bin/setpriv" : KEYSEQ_BINARY, c.arguments);
    const ProcessEnd end = terminal.WaitExit();
    EXPECT_TRUE(end.Exited(2)) << end << terminal.ErrorOutput();
    EXPECT_EQ(terminal.ErrorOutput(), c.message);
    EXPECT_EQ(terminal.RawOutput(), "") << "the terminal was touched";
  }
  // An option's bytes are shown, not obeyed: a long option whole, the letters
  // of short ones up to the first unknown one.
  for (const auto& [option, message] :
       {std::pair<std::string, std::string>{"--\x1B]0;title\x07",
                                            "keyseq: unknown option '--\\033]0;title\\007'\n"},
        {"-\x1B]0;title\x07", "keyseq: unknown option '-\\033'\n"}}) {
    SCOPED_TRACE(message);
    PtyTerminal terminal(KEYSEQ_BINARY, {option});
    EXPECT_TRUE(terminal.WaitExit().Exited(2));
    EXPECT_EQ(terminal.ErrorOutput().rfind(message, 0), 0u) << terminal.ErrorOutput();
    EXPECT_EQ(terminal.ErrorOutput().find('\x1B'), std::string::npos);
  }
  // A long absolute name is used as it is: the file loads, and a save under
  // the offered name writes it. The preset ran on past the field, over rows
  // 13 and 14, whose columns left of the dialog keep its characters.
  const std::string long200 = dir.LongName(200, 's');
  ASSERT_EQ(long200.size(), 200u);
  WriteFile(long200, {'x', 0x2D, 0, 0, 'y', 0x15, 9, 0, 0, 0});
  PtyTerminal terminal(KEYSEQ_BINARY, {long200});
  ASSERT_TRUE(terminal.WaitForText("y        121  21     9    0.5")) << terminal.ScreenText();
  terminal.SendBytes("a");
  ASSERT_TRUE(terminal.WaitForText("a         97  30")) << terminal.ScreenText();
  SaveUnderOfferedName(terminal, long200.substr(0, 39));
  EXPECT_EQ(terminal.Row(13).substr(0, 39), long200.substr(39, 39)) << terminal.ScreenText();
  EXPECT_EQ(terminal.Row(14).substr(0, 39), long200.substr(119, 39)) << terminal.ScreenText();
  // The key replaced the record at the bar.
  EXPECT_EQ(ReadFile(long200), (Bytes{'a', 0x1E, 0, 0, 'y', 0x15, 9, 0, 0, 0}));
  QuitEditor(terminal);
}

// The status cells: row 1, columns 40..80.
std::string StatusCells(const PtyTerminal& terminal) { return terminal.Row(1).substr(39, 41); }

// Each kind of change made, undone, redone and undone again with the bytes
// xterm sends; the screen shows the list as it was and as it became, and the
// file saved at the end is the one loaded, byte for byte.
TEST(EditorTerminal, EveryChangeIsUndoneAndRedone) {
  const Bytes original = {'x', 0x2D, 0, 0, 'y', 0x15, 36, 0, 'z', 0x2C, 40, 0, 0, 0};
  const std::string rows[] = {"x        120  45     0    0.0", "y        121  21    36    2.0",
                              "z        122  44    40    2.2"};
  const struct {
    const char* name;
    std::string bytes;  // from the first record
    int row;            // where the changed list shows
    std::string shows;  // this
  } cases[] = {
      {"a key typed over a record", "\x1B[Bq", 4, "q        113  16     0    0.0"},
      {"a key typed at the append position", "\x1B[1;5Bq", 6, "q        113  16    40    2.2"},
      {"Ins and F2 in the middle", "\x1B[B\x1B[2~\x1BOQ", 4, "F2         0  60     0    0.0"},
      {"Del", "\x1B[B\x1B[3~", 4, "z        122  44    40    2.2"},
      {"a time set with Right", "\x1B[C7\r", 3, "x        120  45     7    0.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "list.keys";
    WriteFile(file, original);
    PtyTerminal terminal(KEYSEQ_BINARY, {file});
    const auto ShowsOriginal = [&] {
      for (int i = 0; i < 3; ++i) {
        if (terminal.Row(3 + i).substr(4, rows[i].size()) != rows[i]) return false;
      }
      return !terminal.ScreenContains("changed");
    };
    const auto ShowsChanged = [&] {
      return terminal.Row(c.row).substr(4, c.shows.size()) == c.shows &&
             terminal.ScreenContains("changed");
    };
    ASSERT_TRUE(terminal.WaitFor(ShowsOriginal)) << terminal.ScreenText();
    terminal.SendBytes(c.bytes);
    ASSERT_TRUE(terminal.WaitFor(ShowsChanged)) << terminal.ScreenText();
    terminal.SendBytes("\x1B\x7F");  // Alt+Backspace: undo
    ASSERT_TRUE(terminal.WaitFor(ShowsOriginal)) << terminal.ScreenText();
    terminal.SendBytes("\x1B[3;3~");  // Alt+Delete: redo
    ASSERT_TRUE(terminal.WaitFor(ShowsChanged)) << terminal.ScreenText();
    terminal.SendBytes("\x1B\x7F");
    ASSERT_TRUE(terminal.WaitFor(ShowsOriginal)) << terminal.ScreenText();
    SaveUnderOfferedName(terminal, file);
    EXPECT_EQ(ReadFile(file), original) << "byte for byte";
    QuitEditor(terminal);
  }
}

// Undo, redo, travel and real time with the bytes a terminal sends for their
// keys (xterm's), and the file saved after undoing back to it.
TEST(EditorTerminal, UndoRedoTravelAndRealTimeFromTheTerminal) {
  TempDir dir;
  const std::string file = dir / "list.keys";
  const Bytes original = {'x', 0x2D, 0, 0, 'y', 0x15, 36, 0, 'z', 0x2C, 40, 0, 0, 0};
  WriteFile(file, original);
  PtyTerminal terminal(KEYSEQ_BINARY, {file});
  ASSERT_TRUE(terminal.WaitFor([&] {
    return StatusCells(terminal) == "     1 / 3        2.2 s                  ";
  })) << terminal.ScreenText();

  terminal.SendBytes("q");
  ASSERT_TRUE(terminal.WaitForText("q        113  16     0    0.0")) << terminal.ScreenText();
  EXPECT_EQ(StatusCells(terminal), "     2 / 3        2.2 s changed          ");
  terminal.SendBytes("\x1B\x7F");  // Alt+Backspace: undo
  ASSERT_TRUE(terminal.WaitForText("x        120  45     0    0.0")) << terminal.ScreenText();
  EXPECT_EQ(StatusCells(terminal), "     1 / 3        2.2 s                  ");
  terminal.SendBytes("\x1B[3;3~");  // Alt+Delete: redo
  ASSERT_TRUE(terminal.WaitForText("q        113  16     0    0.0")) << terminal.ScreenText();
  EXPECT_EQ(StatusCells(terminal), "     1 / 3        2.2 s changed          ");
  terminal.SendBytes("\x1B\x7F");
  ASSERT_TRUE(terminal.WaitForText("x        120  45     0    0.0")) << terminal.ScreenText();
  SaveUnderOfferedName(terminal, file);
  EXPECT_EQ(ReadFile(file), original) << "byte for byte";

  terminal.SendBytes("\x1B[1;5B");  // Ctrl+Down: a page down, to the append position
  ASSERT_TRUE(terminal.WaitFor([&] {
    return StatusCells(terminal).substr(0, 13) == "   end / 3   ";
  })) << terminal.ScreenText();
  terminal.SendBytes("\x1B[24~");  // F12: go to record
  ASSERT_TRUE(terminal.WaitForText("Go to record number:")) << terminal.ScreenText();
  terminal.SendBytes("2\r");
  ASSERT_TRUE(terminal.WaitFor([&] {
    return StatusCells(terminal).substr(0, 13) == "     2 / 3   ";
  })) << terminal.ScreenText();
  EXPECT_FALSE(terminal.ScreenContains("Go to record number:"));
  EXPECT_EQ(BarMap(terminal, 4, 2, 37), "." + std::string(34, '#') + ".");

  // Real time on; a paste's keys come at one time.
  terminal.SendBytes("\x1B[1;3F");  // Alt+End: the last record
  terminal.SendBytes("\x1B[1;5B");  // and on to the append position
  terminal.SendBytes("\x1B[23~");   // F11: real time on
  ASSERT_TRUE(terminal.WaitFor([&] {
    return StatusCells(terminal) == "   end / 3        2.2 s         real time";
  })) << terminal.ScreenText();
  terminal.SendBytes("\x1B[200~ab\x1B[201~");
  ASSERT_TRUE(terminal.WaitFor([&] {
    return StatusCells(terminal).substr(0, 13) == "   end / 5   ";
  })) << terminal.ScreenText();
  SaveUnderOfferedName(terminal, file);
  const Bytes saved = ReadFile(file);
  ASSERT_EQ(saved.size(), 5u * 4 + 2);
  EXPECT_EQ(saved[12], 'a');
  EXPECT_EQ(saved[16], 'b');
  EXPECT_EQ(saved[18], saved[14]) << "the second pasted key at the first one's time";
  EXPECT_EQ(saved[19], saved[15]);
  QuitEditor(terminal);
}

// --real-time starts with real-time recording on, F11 turns it off.
TEST(EditorTerminal, RealTimeFromTheCommandLine) {
  TempDir dir;
  PtyTerminal terminal(KEYSEQ_BINARY, {"--real-time", dir / "new.keys"});
  ASSERT_TRUE(terminal.WaitFor([&] {
    return terminal.Row(1).substr(39) == "   end / 0        0.0 s         real time";
  })) << terminal.ScreenText();
  terminal.SendBytes("\x1B[23~");  // F11
  ASSERT_TRUE(terminal.WaitFor([&] { return !terminal.ScreenContains("real time"); }))
      << terminal.ScreenText();
  QuitEditor(terminal);
}

}  // namespace
}  // namespace keyseq::test
