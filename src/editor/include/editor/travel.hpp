// Fast travel through the list: a page at a time, to the first and the last
// record, and to a record by its number.
#pragma once

#include "editor/key_list.hpp"

namespace keyseq {

// Puts the bar on record `index` (<= KeyCount). The page scrolls only when the
// record is off it, and then just far enough, as moving the bar there one
// record at a time would: the record stands on the page's first row (going
// up) or its last (going down). The page is painted afresh when it scrolled,
// or always when `repaint` is set.
void MoveBarTo(EditorState& editor, int index, bool repaint = false);

// Ctrl+Up, Ctrl+Down: the bar moves a page (21 records) up or down, stopping
// at the first record and at the append position.
void PageUpCommand(EditorState& editor);
void PageDownCommand(EditorState& editor);

// Alt+Home, Alt+End: the bar to the first and to the last record (the append
// position of an empty list).
void FirstRecordCommand(EditorState& editor);
void LastRecordCommand(EditorState& editor);

// F12: asks for a record number, 1 to KeyCount + 1 (the append position), in a
// frame of its own at columns 45..79, rows 20..23, and puts the bar on that
// record. Esc closes it without moving the bar.
void GoToRecordDialog(EditorState& editor);

}  // namespace keyseq
