#include "editor/list_page.hpp"

#include <string_view>

#include "console/video_buffer.hpp"
#include "editor/runtime_checks.hpp"
#include "screen/decimal.hpp"
#include "screen/drawing.hpp"
#include "screen/key_names.hpp"

namespace keyseq {
namespace {

// Columns 3..36: the whole inside of the list frame but its edge blanks.
constexpr std::string_view BlankRow = "                                  ";
static_assert(BlankRow.size() == 34);

}  // namespace

void AppendSeconds(DecimalText& text, std::uint16_t ticks, int width) {
  // Rounded to the nearest tenth of ticks / 18; never exactly halfway for
  // whole ticks, so integer arithmetic gives the same figure as floating point.
  const unsigned tenths = (10u * ticks + 9u) / 18u;
  AppendDecimal(text, tenths / 10u, width - 2);
  text.Append('.');
  AppendDecimal(text, tenths % 10u);
}

void WriteTimes(std::uint16_t ticks) {
  DecimalText times;
  AppendDecimal(times, ticks, 6);
  AppendSeconds(times, ticks, 7);
  WriteText(times.View());
}

void RowText(int row, const KeyRecord& record) {
  ShowKeyName(ListColumn, row, record.Ascii, record.Scan);
  WriteTimes(record.Time);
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
