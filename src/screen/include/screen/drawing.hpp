// Text at a position and the double-line frames of the list and the dialogs.
#pragma once

#include <string_view>

namespace keyseq {

// MoveTo(x, y), then WriteText(text).
void WriteAt(int x, int y, std::string_view text);

// Draws a double-line frame over columns x1..x2-1 and rows y1..y2+1 with a
// blank inside: x2 is the column after the right edge, y2 the last row of the
// inside. Pre: x2 >= x1 + 2, y2 > y1.
void DrawBox(int x1, int y1, int x2, int y2);

// Blanks the rectangle (1-based, inclusive) in CurrentAttr through a window,
// then gives output the whole screen again.
void ClearRectangle(int x1, int y1, int x2, int y2);

// Moves the rows of the rectangle (1-based, inclusive) one row up (or down);
// the row that comes in is blank in CurrentAttr. Leaves the full-screen window
// and the cursor home.
void ScrollRectangle(int x1, int y1, int x2, int y2, bool up);

}  // namespace keyseq
