#include "editor/list_page.hpp"

#include <string_view>

#include "console/video_buffer.hpp"
#include "editor/runtime_checks.hpp"
#include "screen/drawing.hpp"
#include "screen/list_row.hpp"

namespace keyseq {
namespace {

// Columns 3..36: the whole inside of the list frame but its edge blanks.
constexpr std::string_view BlankRow = "                                  ";
static_assert(BlankRow.size() == 34);

// The width of the row of a key with an ASCII code: its key field and times.
constexpr int FullRowWidth = 29;

}  // namespace

void WriteTimes(std::uint16_t ticks) { WriteText(Times(ticks).View()); }

void RowText(int row, const KeyRecord& record) {
  MoveTo(ListColumn, row);
  WriteText(ListRow(record.Ascii, record.Scan, record.Time).View());
}

void ScrollList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop, bool up) {
  if (viewTop + PageRows > static_cast<int>(list.size())) {
    RuntimeError(201, EditorCheck::ListIndex, __LINE__);
  }
  const auto record = [&](int i) -> const KeyRecord& {
    return list[static_cast<std::size_t>(viewTop + i)];
  };
  const int incoming = up ? PageRows - 1 : 0;
  // The scrolled rows are what a repaint draws when every row of the page is
  // a key with an ASCII code, whose row is the full width: a repaint leaves
  // the cells after a shorter row as they were, and stops at an empty record.
  // The row that comes in may be empty: a repaint blanks it.
  for (int i = 0; i < PageRows; ++i) {
    if (i == incoming && record(i).Empty()) continue;
    if (record(i).Ascii == 0) {
      RedrawList(list, viewTop);
      return;
    }
  }
  ScrollRectangle(ListColumn, FirstListRow, ListColumn + FullRowWidth - 1, LastListRow, up);
  if (record(incoming).Empty()) {
    WriteAt(ListColumn, FirstListRow + incoming, BlankRow);
  } else {
    RowText(FirstListRow + incoming, record(incoming));
  }
}

namespace {

// RedrawList; returns the screen row after the row it blanked, or after the
// last list row when it blanked none.
int DrawPage(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop) {
  for (int i = 0; i < PageRows; ++i) {
    const int index = viewTop + i;
    if (index >= static_cast<int>(list.size())) {
      RuntimeError(201, EditorCheck::ListIndex, __LINE__);
    }
    const int row = FirstListRow + i;
    const KeyRecord& record = list[static_cast<std::size_t>(index)];
    if (record.Empty()) {
      // One blanked row erases what a deletion or a scroll vacated.
      WriteAt(ListColumn, row, BlankRow);
      return row + 1;
    }
    RowText(row, record);
  }
  return LastListRow + 1;
}

}  // namespace

void RedrawList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop) {
  DrawPage(list, viewTop);
}

void RepaintList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop) {
  for (int row = DrawPage(list, viewTop); row <= LastListRow; ++row) {
    WriteAt(ListColumn, row, BlankRow);
  }
}

}  // namespace keyseq
