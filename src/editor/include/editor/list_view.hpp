// The list as the user sees it: the page from ViewTop, the cursor bar and its
// moves, and a typed key shown as it is stored.
#pragma once

#include <cstdint>

#include "console/console_device.hpp"
#include "console/video_buffer.hpp"
#include "editor/key_list.hpp"

namespace keyseq {

// Repaints the visible page of the key list from ViewTop.
void RedrawList(const EditorState& editor);

// Marks (70h) and clears (07h) the cursor bar: the attributes of columns
// 3..36 of CursorRow; the characters stay. Inline, since the main loop does
// both around every key it reads.
inline void PaintBar(const EditorState& editor, std::uint8_t attr) {
  // 0-based columns 1 + i for i = 1..34.
  SetCellAttrs(2, editor.CursorRow - 1, 34, attr);
}
inline void HighlightBar(const EditorState& editor) { PaintBar(editor, ReverseAttr); }
inline void ClearBar(const EditorState& editor) { PaintBar(editor, NormalAttr); }

// Move the bar one record; the page scrolls at rows 3 and 23. Down stops on
// the append position, one below the last record.
void CursorUp(EditorState& editor);
void CursorDown(EditorState& editor);

// Records `key` at CursorIndex with the time of the record before it plus
// `step`, and shows it on the bar's row. Does nothing when the list is full.
void StoreKey(EditorState& editor, KeyCode key, std::uint16_t step);

}  // namespace keyseq
