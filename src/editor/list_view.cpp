#include "editor/list_view.hpp"

#include "console/video_buffer.hpp"
#include "editor/list_page.hpp"
#include "screen/key_names.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq {
namespace {

// The bar: 0-based column x + i for i = 1..34 of 0-based row y, i.e.
// columns 3..36 with x = 1.
void PaintBar(int x, int y, int len, std::uint8_t attr) {
  for (int i = 1; i <= len; ++i) SetCellAttr(x + i, y, attr);
}
constexpr int BarX = 1;
constexpr int BarLength = 34;

}  // namespace

void RedrawList(const EditorState& editor) { RedrawList(editor.KeyList, editor.ViewTop); }

void HighlightBar(const EditorState& editor) {
  PaintBar(BarX, editor.CursorRow - 1, BarLength, ReverseAttr);
}

void ClearBar(const EditorState& editor) {
  PaintBar(BarX, editor.CursorRow - 1, BarLength, NormalAttr);
}

void CursorUp(EditorState& editor) {
  if (editor.CursorRow > FirstListRow) {
    --editor.CursorRow;
  } else if (editor.ViewTop > 0) {
    --editor.ViewTop;
    RedrawList(editor);
  }
}

void CursorDown(EditorState& editor) {
  if (CursorIndex(editor) >= editor.KeyCount) return;  // the append position is the last stop
  if (editor.CursorRow < LastListRow) {
    ++editor.CursorRow;
  } else {
    ++editor.ViewTop;
    RedrawList(editor);
  }
}

void StoreKey(EditorState& editor, KeyCode key, std::uint16_t step) {
  if (editor.KeyCount == MaxKeys) return;
  ShowKeyName(ListColumn, editor.CursorRow, AsciiOf(key), ScanOf(key));
  const std::uint16_t index = CursorIndex(editor);
  PutKey(editor, index, key, step);
  WriteTimes(Slot(editor, index).Time);  // right after the key field
}

}  // namespace keyseq
