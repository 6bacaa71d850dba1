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

}  // namespace

void WriteTimes(std::uint16_t ticks) { WriteText(Times(ticks).View()); }

void RowText(int row, const KeyRecord& record) {
  MoveTo(ListColumn, row);
  WriteText(ListRow(record.Ascii, record.Scan, record.Time).View());
}

void RedrawList(std::span<const KeyRecord, SlotCount> list, std::uint16_t viewTop) {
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
      return;
    }
    RowText(row, record);
  }
}

}  // namespace keyseq
