// The status cells: row 1, columns 40..80, right of the column header, which
// no other part of the screen uses. From left to right: the record under the
// bar and the count ("   12 / 34   ", "end" on the append position), the
// sequence's length in seconds (last time - first time, 0 when the last comes
// no later than the first), "changed" while the list has unsaved changes, and
// "real time" while keys are stamped with the real time.
#pragma once

#include <string_view>

#include "editor/key_list.hpp"

namespace keyseq {

inline constexpr int StatusColumn = 40;
inline constexpr int StatusWidth = 41;  // columns 40..80

// The text of the status cells for `editor`, StatusWidth characters.
BoundedString<StatusWidth> StatusCellsText(const EditorState& editor);

// Writes the status cells when their text differs from what they show
// (StatusShown), so that a key that changes none of it writes nothing there.
void ShowStatusCells(EditorState& editor);

}  // namespace keyseq
