/*
 * Checks how text output moves the cursor, wraps, scrolls and colors cells inside a window of the
 * 80 x 25 screen. The tests drive shared state, the screen behind TheScreen() and CurrentAttr, and
 * set up a Console before they touch it. SetWindow and the Console readers count screen cells from
 * 1, and MoveTo counts from 1 within the window. The cursor fields of TheScreen() and the
 * SetCellAttr functions count from 0, hence the offsets by one in the expected values.
 */
#include "console/video_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "headless_console.hpp"

namespace keyseq::test {
namespace {

using Console = HeadlessConsole;

TEST(VideoBuffer, WritesAndWrapsInTheWindow) {
  Console console;
  struct Case {
    const char* what;
    int x1, y1, x2, y2;  // window
    int x, y;            // MoveTo
    std::string text;
    int row;  // screen row to check
    std::string expected;
    int cursorCol, cursorRow;  // 1-based screen position after the write
  };
  // In the wrap case column 4 of a window starting at 10 is screen column 13: a and b fill 13 and
  // 14, c and d go to 10 and 11 of the next row, and the cursor stops at 12.
  const Case cases[] = {
      {"plain", 1, 1, 80, 25, 3, 2, "abc", 2, "  abc", 6, 2},
      {"wrap at the window's right edge", 10, 5, 14, 8, 4, 1, "abcd", 6, "         cd", 12, 6},
      {"backspace stops at the left edge", 10, 5, 14, 8, 2, 2, "\b\b\bX", 6, "         X", 11, 6},
      {"carriage return goes to the left edge", 10, 5, 14, 8, 3, 3, "\rZ", 7, "         Z", 11, 7},
      {"line feed keeps the column", 10, 5, 14, 8, 3, 1, "A\nB", 6, "            B", 14, 6},
      {"backspace erases nothing", 1, 1, 80, 25, 1, 4, "ab\b", 4, "ab", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one Console, so text and window left by the case before must go first.
    ResetScreen();
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    MoveTo(c.x, c.y);
    WriteText(c.text);
    EXPECT_EQ(Console::Text(1, static_cast<int>(c.expected.size()), c.row), c.expected);
    EXPECT_EQ(TheScreen().cursorCol + 1, c.cursorCol);
    EXPECT_EQ(TheScreen().cursorRow + 1, c.cursorRow);
  }
}

TEST(VideoBuffer, ScrollsOnlyTheWindowWithTheNewRowInCurrentAttr) {
  Console console;
  SetWindow(1, 1, 80, 25);
  // Rows 1 to 25 get the letters a to y, so each row can be recognized after the scroll.
  for (int row = 1; row <= 25; ++row) {
    MoveTo(1, row);
    WriteText(std::string(1, static_cast<char>('a' + row - 1)));
  }
  SetWindow(1, 2, 5, 4);  // rows 2..4, columns 1..5
  CurrentAttr = ReverseAttr;
  // Row 3 of the window is screen row 4, its bottom row. The line feed there pushes b out, moves c
  // and d up and leaves a fresh row for X.
  MoveTo(1, 3);
  WriteText("\nX");  // the line feed from the bottom row scrolls
  EXPECT_EQ(Console::Text(1, 5, 1), "a    ");
  EXPECT_EQ(Console::Text(1, 5, 2), "c    ");
  EXPECT_EQ(Console::Text(1, 5, 3), "d    ");
  EXPECT_EQ(Console::Text(1, 5, 4), "X    ");
  EXPECT_EQ(Console::Text(1, 1, 5), "e");
  // X fills only column 1, so column 2 shows the attribute of the new blank cells; column 6 lies
  // outside the window and keeps its own.
  EXPECT_EQ(Console::AttrAt(2, 4), ReverseAttr);
  EXPECT_EQ(Console::AttrAt(6, 4), NormalAttr);
  // The scroll is counted and kept for the display: rows 2..4 are 1..3 from 0.
  EXPECT_EQ(TheScreen().scrolls, 1);
  EXPECT_EQ(TheScreen().lastScroll.top, 1);
  EXPECT_EQ(TheScreen().lastScroll.bottom, 3);
  EXPECT_TRUE(TheScreen().lastScroll.up);
  ScrollWindow(false);
  EXPECT_EQ(TheScreen().scrolls, 2);
  EXPECT_FALSE(TheScreen().lastScroll.up);
}

TEST(VideoBuffer, TheBottomRightCellScrollsTheScreen) {
  Console console;
  MoveTo(1, 25);
  WriteText("last");
  // Writing the last cell wraps at once, without waiting for another character: Z moves up to row
  // 24 and the cursor lands at the start of the blank row 25.
  MoveTo(80, 25);
  WriteText("Z");
  EXPECT_EQ(Console::Text(1, 4, 24), "last");
  EXPECT_EQ(Console::Text(80, 80, 24), "Z");
  EXPECT_EQ(Console::Row(25), std::string(80, ' '));
  EXPECT_EQ(TheScreen().cursorCol, 0);
  EXPECT_EQ(TheScreen().cursorRow, 24);
}

TEST(VideoBuffer, IgnoresInvalidWindowsAndPositions) {
  Console console;
  // This valid window is the probe: as long as MoveTo(1, 1) lands on 9, 9 counted from 0, the
  // refused window has not replaced it.
  SetWindow(10, 10, 20, 20);
  const struct {
    int x1, y1, x2, y2;
  } invalid[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},
                 {1, 1, 80, 26}, {5, 1, 4, 25},  {1, 5, 80, 4}};
  for (const auto& w : invalid) {
    SetWindow(w.x1, w.y1, w.x2, w.y2);
    MoveTo(1, 1);
    EXPECT_EQ(TheScreen().cursorCol, 9);
    EXPECT_EQ(TheScreen().cursorRow, 9);
  }
  // Columns 10 to 20 make a width of 11, so 12 is the first column refused and 11 the last one
  // accepted.
  MoveTo(12, 1);  // outside the window: ignored
  EXPECT_EQ(TheScreen().cursorCol, 9);
  MoveTo(11, 11);
  EXPECT_EQ(TheScreen().cursorCol, 19);
  EXPECT_EQ(TheScreen().cursorRow, 19);
}

TEST(VideoBuffer, ClearWindowAndBellAndCellAttr) {
  Console console;
  MoveTo(1, 1);
  WriteText("hello\a");
  EXPECT_EQ(TheScreen().pendingBells, 1);
  CurrentAttr = ReverseAttr;
  // The window covers only the e and the first l of hello, which become blanks in the current
  // attribute.
  SetWindow(2, 1, 3, 1);
  ClearWindow();
  EXPECT_EQ(Console::Text(1, 5, 1), "h  lo");
  EXPECT_EQ(Console::AttrAt(2, 1), ReverseAttr);
  EXPECT_EQ(Console::AttrAt(4, 1), NormalAttr);
  // Column 79 and row 24 from 0 are the cell 80, 25 of the readers; only its attribute changes.
  SetCellAttr(79, 24, 0x70);
  EXPECT_EQ(Console::AttrAt(80, 25), 0x70);
  EXPECT_EQ(Console::Text(80, 80, 25), " ");
  // The run covers columns 76 to 79 from 0, the longest that fits from there; the cells on either
  // side of it must stay as they were.
  SetCellAttrs(76, 23, 4, 0x1F);  // the last four cells of row 24
  EXPECT_EQ(Console::AttrAt(76, 24), NormalAttr);
  for (int x = 77; x <= 80; ++x) EXPECT_EQ(Console::AttrAt(x, 24), 0x1F) << x;
  EXPECT_EQ(Console::AttrAt(1, 25), NormalAttr);
}

TEST(VideoBuffer, ACellOutsideTheScreenIsAFatalError) {
  // One cell past the row's end, alone or at the end of a run.
  for (const auto& set :
       {+[] { SetCellAttr(80, 0, 0x70); }, +[] { SetCellAttrs(77, 0, 4, 0x70); }}) {
    Console console;
    try {
      set();
      FAIL() << "no error";
    } catch (const Console::ProgramExit& e) {
      // The headless console reports the end of the program as an exception, so the status can be
      // checked and the test goes on.
      EXPECT_EQ(e.status, 201);
    }
    EXPECT_TRUE(console.restored());
    // Only the first 22 characters are compared; what follows them is left open.
    EXPECT_EQ(console.standardOutput().substr(0, 22), "Runtime error 201 at 0");
  }
}

}  // namespace
}  // namespace keyseq::test
