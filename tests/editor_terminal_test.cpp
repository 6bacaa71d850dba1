// The whole editor as a user meets it: the real program in a pseudo-terminal,
// read back through a terminal emulator.
#include <gtest/gtest.h>

#include <string>

#include "pty_editor.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using keyseq::testing::PtyTerminal;
using keyseq::testing::TerminalCell;
using keyseq::testing::TerminalColour;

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

}  // namespace
}  // namespace keyseq::test
