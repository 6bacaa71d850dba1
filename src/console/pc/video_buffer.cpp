/*
 * Keeps the program's single screen buffer and the current window, and carries out the text output
 * that changes them. Callers write through the window: WriteText stores glyphs at the cursor and
 * goes through LineFeed to ScrollWindow when it runs past the bottom row. Bells and scrolls are
 * only counted in the buffer, for whoever presents the screen to act on and reset. SetCellAttrs
 * ignores the window and addresses the whole screen.
 */
#include "console/video_buffer.hpp"

#include <algorithm>
#include <cstddef>

#include "console/console.hpp"

namespace keyseq {
namespace {

Screen TheScreenBuffer;

// The current window, 0-based and inclusive.
struct Window {
  int left = 0, top = 0, right = ScreenWidth - 1, bottom = ScreenHeight - 1;
};
Window CurrentWindow;

// Rows lie one after another, so column 5 of row 2 is cell 2 * 80 + 5 = 165. Nothing is checked
// here: callers must pass a position on the screen.
Cell& CellAt(int col, int row) {
  return TheScreenBuffer.cells[static_cast<std::size_t>(row * ScreenWidth + col)];
}

void HomeCursor() {
  TheScreenBuffer.cursorCol = CurrentWindow.left;
  TheScreenBuffer.cursorRow = CurrentWindow.top;
}

// The bytes WriteText acts on instead of showing them: 7, 8, 10 and 13.
constexpr bool IsControl(std::uint8_t byte) {
  constexpr unsigned Controls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
  // The test against 14 comes first because shifting by the width of unsigned or more is
  // undefined.
  return byte < 14 && ((Controls >> byte) & 1u) != 0;
}

void LineFeed() {
  if (TheScreenBuffer.cursorRow >= CurrentWindow.bottom) {
    ScrollWindow(true);
  } else {
    ++TheScreenBuffer.cursorRow;
  }
}

}  // namespace

std::uint8_t CurrentAttr = NormalAttr;

Screen& TheScreen() { return TheScreenBuffer; }

// Replacing the whole Screen also drops pending bells and counted scrolls and brings back the
// underline cursor.
void ResetScreen() {
  TheScreenBuffer = Screen{};
  CurrentWindow = Window{};
  CurrentAttr = NormalAttr;
}

void MoveTo(int x, int y) {
  const Window& w = CurrentWindow;
  const int col = w.left + x - 1;
  const int row = w.top + y - 1;
  if (x < 1 || y < 1 || col > w.right || row > w.bottom) return;
  TheScreenBuffer.cursorCol = col;
  TheScreenBuffer.cursorRow = row;
}

void WriteText(std::string_view text) {
  Screen& s = TheScreenBuffer;
  while (!text.empty()) {
    // A run of glyphs that stays on the cursor's row is stored in one loop,
    // with the cursor and the attribute held in locals: every cell store could
    // alias them otherwise, and the editor writes whole rows of text at a time.
    const int room = CurrentWindow.right - s.cursorCol;  // cells before the last column
    // With the right edge at 79 and the cursor at 75, room is 4: "hello" puts four glyphs in
    // columns 75 to 78 here, and the "o" goes through the switch below, which wraps the cursor.
    if (room > 0) {
      const std::uint8_t attr = CurrentAttr;
      Cell* const cells = &CellAt(s.cursorCol, s.cursorRow);
      const std::size_t most = std::min(text.size(), static_cast<std::size_t>(room));
      std::size_t run = 0;
      for (; run < most; ++run) {
        const auto byte = static_cast<std::uint8_t>(text[run]);
        if (IsControl(byte)) break;
        cells[run] = Cell{byte, attr};
      }
      if (run > 0) {
        s.cursorCol += static_cast<int>(run);
        text.remove_prefix(run);
        continue;
      }
    }
    const auto byte = static_cast<std::uint8_t>(text.front());
    text.remove_prefix(1);
    switch (byte) {
      case 7:
        ++s.pendingBells;
        break;
      case 8:
        if (s.cursorCol > CurrentWindow.left) --s.cursorCol;
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        s.cursorCol = CurrentWindow.left;
        break;
      default:  // a glyph in the window's last column
        CellAt(s.cursorCol, s.cursorRow) = Cell{byte, CurrentAttr};
        // The wrap happens at once, so a glyph in the window's bottom right cell scrolls the
        // window.
        if (s.cursorCol >= CurrentWindow.right) {
          s.cursorCol = CurrentWindow.left;
          LineFeed();
        } else {
          ++s.cursorCol;
        }
        break;
    }
  }
}

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenWidth || y2 > ScreenHeight || x1 > x2 || y1 > y2) return;
  CurrentWindow = Window{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
  HomeCursor();
}

void ScrollWindow(bool up) {
  const Window& w = CurrentWindow;
  const int width = w.right - w.left + 1;
  // The copy starts at the edge the rows move towards, so each row is read before it is
  // overwritten. In a window one row high nothing is copied and the row is just blanked.
  if (up) {
    for (int row = w.top; row < w.bottom; ++row) {
      std::copy_n(&CellAt(w.left, row + 1), width, &CellAt(w.left, row));
    }
  } else {
    for (int row = w.bottom; row > w.top; --row) {
      std::copy_n(&CellAt(w.left, row - 1), width, &CellAt(w.left, row));
    }
  }
  std::fill_n(&CellAt(w.left, up ? w.bottom : w.top), width, Cell{0x20, CurrentAttr});
  ++TheScreenBuffer.scrolls;
  TheScreenBuffer.lastScroll = WindowScroll{w.top, w.bottom, up};
}

void ClearWindow() {
  const Window& w = CurrentWindow;
  for (int row = w.top; row <= w.bottom; ++row) {
    for (int col = w.left; col <= w.right; ++col) CellAt(col, row) = Cell{0x20, CurrentAttr};
  }
  HomeCursor();
}

void SetCellAttr(int col, int row, std::uint8_t attr) { SetCellAttrs(col, row, 1, attr); }

void SetCellAttrs(int col, int row, int count, std::uint8_t attr) {
  // Column 78 with a count of 2 passes, with 3 it fails. RuntimeError does not return, so no
  // attribute is changed after a failed check.
  if (col < 0 || count < 0 || col + count > ScreenWidth || row < 0 || row >= ScreenHeight) {
    RuntimeError(201, RuntimeCheck::ScreenIndex, __LINE__);
  }
  for (Cell* cell = &CellAt(col, row); count > 0; --count) (cell++)->attr = attr;
}

void SetCursorShape(CursorShape shape) { TheScreenBuffer.cursorShape = shape; }

}  // namespace keyseq
