/*
 * Ties the bar and the keys typed to what the screen shows. The bar moves within the page while it
 * can, and the list scrolls by one record at the page's edge.
 */
#include "editor/list_view.hpp"

#include "console/video_buffer.hpp"
#include "editor/list_page.hpp"
#include "screen/key_names.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq {

void RedrawList(const EditorState& editor) { RedrawList(editor.KeyList, editor.ViewTop); }

void CursorUp(EditorState& editor) {
  if (editor.CursorRow > FirstListRow) {
    --editor.CursorRow;
  } else if (editor.ViewTop > 0) {
    // Changed before the call, because ScrollList takes the new top to find the row that comes in.
    --editor.ViewTop;
    ScrollList(editor.KeyList, editor.ViewTop, false);
  }
}

void CursorDown(EditorState& editor) {
  if (CursorIndex(editor) >= editor.KeyCount) return;  // the append position is the last stop
  if (editor.CursorRow < LastListRow) {
    ++editor.CursorRow;
  } else {
    ++editor.ViewTop;
    ScrollList(editor.KeyList, editor.ViewTop, true);
  }
}

void StoreKey(EditorState& editor, KeyCode key, std::uint16_t step) {
  // A full list takes no key, not even in place of an existing record.
  if (editor.KeyCount == MaxKeys) return;
  ShowKeyName(ListColumn, editor.CursorRow, AsciiOf(key), ScanOf(key));
  const std::uint16_t index = CursorIndex(editor);
  PutKey(editor, index, key, step);
  // Read back after PutKey, which works out the time.
  WriteTimes(Slot(editor, index).Time);  // right after the key field
}

}  // namespace keyseq
