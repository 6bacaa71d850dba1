/*
 * Moves the bar over longer distances than one row. Each command works out a target index, keeps
 * it between 0 and the append position, and leaves the view to MoveBarTo.
 */
#include "editor/travel.hpp"

#include <algorithm>
#include <string_view>

#include "editor/list_page.hpp"
#include "editor/time_commands.hpp"
#include "screen/drawing.hpp"

namespace keyseq {
namespace {

constexpr std::string_view GoToPrompt = "Go to record number:";

}  // namespace

// Expects an index from 0 to KeyCount and moves the view no further than needed. An index of
// ViewTop + PageRows, one below the page, raises ViewTop by 1 and puts the bar on the last row.
void MoveBarTo(EditorState& editor, int index, bool repaint) {
  const int lastOnPage = editor.ViewTop + PageRows - 1;
  int viewTop = editor.ViewTop;
  if (index < viewTop) viewTop = index;
  if (index > lastOnPage) viewTop = index - (PageRows - 1);
  // A new top changes every row's record; with the same top, only a caller that altered records
  // needs the repaint.
  if (viewTop != editor.ViewTop) repaint = true;
  editor.ViewTop = static_cast<std::uint16_t>(viewTop);
  editor.CursorRow = static_cast<std::uint8_t>(FirstListRow + index - viewTop);
  if (repaint) RepaintList(editor.KeyList, editor.ViewTop);
}

void PageUpCommand(EditorState& editor) {
  MoveBarTo(editor, std::max(CursorIndex(editor) - PageRows, 0));
}

void PageDownCommand(EditorState& editor) {
  MoveBarTo(editor, std::min(CursorIndex(editor) + PageRows, static_cast<int>(editor.KeyCount)));
}

void FirstRecordCommand(EditorState& editor) { MoveBarTo(editor, 0); }

// An empty list would give -1, hence the floor of 0.
void LastRecordCommand(EditorState& editor) { MoveBarTo(editor, std::max(editor.KeyCount - 1, 0)); }

void GoToRecordDialog(EditorState& editor) {
  // The frame covers columns 45..79, rows 20..23, and is drawn once.
  DrawBox(45, 20, 80, 22);
  WriteAt(46, 21, GoToPrompt);
  // Numbers shown are one above the index: with 12 records, 13 leads to index 12, while 0 or 14
  // makes the field ask again.
  const int last = editor.KeyCount + 1;  // the append position
  for (;;) {
    const auto text = EditNumber(60, 22, static_cast<std::uint16_t>(CursorIndex(editor) + 1));
    if (!text) break;  // Esc
    const auto number = NumberUpTo(text->View(), static_cast<std::uint32_t>(last));
    if (number && *number >= 1) {
      ClearRectangle(45, 20, 80, 23);
      MoveBarTo(editor, *number - 1);
      return;
    }
  }
  // CurrentAttr is 07h again after EditLine.
  ClearRectangle(45, 20, 80, 23);
}

}  // namespace keyseq
