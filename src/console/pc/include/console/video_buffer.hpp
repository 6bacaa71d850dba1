// The text screen: an 80 x 25 buffer of cells that plays the part of video
// memory, and the console operations that write to it. Everything the editor
// shows goes through these; the terminal (or the headless console in tests)
// presents the buffer when the program waits for a key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keyseq {

inline constexpr int ScreenWidth = 80;
inline constexpr int ScreenHeight = 25;

inline constexpr std::uint8_t NormalAttr = 0x07;   // light grey on black
inline constexpr std::uint8_t ReverseAttr = 0x70;  // black on light grey

// One screen cell: a code page 437 character and a PC attribute byte
// (foreground bits 0-3, background bits 4-6, blink bit 7).
struct Cell {
  std::uint8_t ch = 0x20;
  std::uint8_t attr = NormalAttr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

using Cells = std::array<Cell, ScreenWidth * ScreenHeight>;

enum class CursorShape : std::uint8_t { Hidden, Underline };

// A scroll of the window's rows top..bottom (0-based screen rows) by one line,
// up or down, as ScrollWindow makes it.
struct WindowScroll {
  int top = 0;
  int bottom = 0;
  bool up = true;
};

// Everything a display needs to show the screen.
struct Screen {
  Cells cells{};
  int cursorCol = 0;  // 0-based position of the output cursor
  int cursorRow = 0;
  CursorShape cursorShape = CursorShape::Underline;
  int pendingBells = 0;  // bells written since the last presentation
  // The window scrolls since the last presentation, and the last of them: a
  // display may move what it shows the same way.
  int scrolls = 0;
  WindowScroll lastScroll;

  // Called by the one who presents the screen once it is shown: the bells are
  // rung and the scrolls are done.
  void Presented() {
    pendingBells = 0;
    scrolls = 0;
  }
};

// The one screen of the program.
Screen& TheScreen();

// Attribute used by WriteText and ClearWindow.
extern std::uint8_t CurrentAttr;

// Resets the screen to blanks in 07h, the full-screen window and the cursor home.
void ResetScreen();

// Puts the output cursor at column x, row y (1-based, relative to the window);
// a position outside the window is ignored.
void MoveTo(int x, int y);

// Writes each byte at the output cursor in CurrentAttr. 7 rings the bell, 8
// steps left (not past the window's left edge), 10 moves down, 13 returns to the
// left edge; every other byte is a glyph. After the last column the cursor wraps;
// a move down from the bottom row scrolls the window.
void WriteText(std::string_view text);

// Limits output to the rectangle (1-based, inclusive) and homes the cursor;
// ignored when the rectangle is inverted or not within the screen.
void SetWindow(int x1, int y1, int x2, int y2);

// Fills the window with blanks in CurrentAttr and homes the cursor.
void ClearWindow();

// Moves the window's rows one row up (or down); the row that comes in at the
// bottom (or top) is blank in CurrentAttr. The cursor stays. Counted in the
// screen's scrolls.
void ScrollWindow(bool up);

// Replaces the attribute of the cell at 0-based column col, row row.
// A cell outside the screen is a fatal index error.
void SetCellAttr(int col, int row, std::uint8_t attr);
// The same for the `count` cells from column col of row row.
void SetCellAttrs(int col, int row, int count, std::uint8_t attr);

void SetCursorShape(CursorShape shape);

}  // namespace keyseq
