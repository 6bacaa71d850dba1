/*
 * Places text and frames by moving the cursor and writing there. Clearing and scrolling instead
 * narrow the output window to the rectangle, act on it, then restore the full screen.
 */
#include "screen/drawing.hpp"

#include <array>
#include <string>

#include "console/video_buffer.hpp"

namespace keyseq {
namespace {

// One row of a frame: `left`, `width` times `fill`, `right`.
void FrameRow(int x, int y, char left, char fill, char right, int width) {
  std::array<char, ScreenWidth + 2> row{};
  std::size_t n = 0;
  row[n++] = left;
  // Stops while one cell is still free, so the right edge fits whatever the width.
  for (int i = 0; i < width && n + 1 < row.size(); ++i) row[n++] = fill;
  row[n++] = right;
  WriteAt(x, y, std::string_view(row.data(), n));
}

}  // namespace

void WriteAt(int x, int y, std::string_view text) {
  MoveTo(x, y);
  WriteText(text);
}

void DrawBox(int x1, int y1, int x2, int y2) {
  // The fill between the edges: x1 = 1 and x2 = 11 give 8, a frame over columns 1..10.
  const int width = x2 - x1 - 2;
  FrameRow(x1, y1, '\xC9', '\xCD', '\xBB', width);                                      // ╔═╗
  for (int i = 1; i <= y2 - y1; ++i) FrameRow(x1, y1 + i, '\xBA', ' ', '\xBA', width);  // ║ ║
  FrameRow(x1, y2 + 1, '\xC8', '\xCD', '\xBC', width);                                  // ╚═╝
}

void ClearRectangle(int x1, int y1, int x2, int y2) {
  SetWindow(x1, y1, x2, y2);
  ClearWindow();
  SetWindow(1, 1, ScreenWidth, ScreenHeight);
}

void ScrollRectangle(int x1, int y1, int x2, int y2, bool up) {
  SetWindow(x1, y1, x2, y2);
  ScrollWindow(up);
  SetWindow(1, 1, ScreenWidth, ScreenHeight);
}

}  // namespace keyseq
