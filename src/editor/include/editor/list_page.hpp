// The list page: rows 3..23 of the screen, one record a row, inside the list
// frame.
#pragma once

#include <cstdint>
#include <span>

#include "editor/key_record.hpp"

namespace keyseq {

inline constexpr int FirstListRow = 3;
inline constexpr int LastListRow = 23;
inline constexpr int PageRows = LastListRow - FirstListRow + 1;
inline constexpr int ListColumn = 3;  // where a row's text starts

// Writes the ticks right-aligned in 6 and the seconds (ticks / 18, one
// decimal) right-aligned in 7 at the output cursor.
void WriteTimes(std::uint16_t ticks);

// Writes the text of one list row for `record` on screen row `row`.
void RowText(int row, const KeyRecord& record);

// Repaints the page of `list` that starts at `viewTop`: rows up to the first
// empty record, which is blanked (columns 3..36); rows below it are left alone.
// A page reaching past the list is a fatal index error.
void RedrawList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop);

// Shows the page that starts at `viewTop` when the one shown started a record
// below it (`up`: the rows move up) or above it: the rows on the screen move
// and only the row that comes in is drawn, which leaves the screen as
// RedrawList draws it.
void ScrollList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop, bool up);

// RedrawList, and every row below the blanked one blanked too: the page
// painted afresh, whatever the rows showed before (after a jump).
void RepaintList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop);

}  // namespace keyseq
