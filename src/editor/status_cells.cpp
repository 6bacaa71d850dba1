#include "editor/status_cells.hpp"

#include <algorithm>

#include "screen/decimal.hpp"
#include "screen/drawing.hpp"
#include "screen/list_row.hpp"

namespace keyseq {
namespace {

constexpr int NumberWidth = 5;  // a record number or count: at most 15001

// The sequence's length in ticks; none for fewer than two records.
std::uint16_t LengthInTicks(const EditorState& editor) {
  if (editor.KeyCount < 2) return 0;
  const std::uint16_t first = editor.KeyList[0].Time;
  const std::uint16_t last = editor.KeyList[editor.KeyCount - 1u].Time;
  return last > first ? static_cast<std::uint16_t>(last - first) : 0;
}

}  // namespace

BoundedString<StatusWidth> StatusCellsText(const EditorState& editor) {
  BoundedString<StatusWidth> text;
  text.Append(' ');
  const int index = CursorIndex(editor);
  if (index < editor.KeyCount) {
    AppendDecimal(text, static_cast<unsigned>(index + 1), NumberWidth);
  } else {
    text.Append("  end");
  }
  text.Append(" / ");
  const std::size_t countEnd = text.Size() + NumberWidth;
  AppendDecimal(text, editor.KeyCount);
  while (text.Size() < countEnd) text.Append(' ');
  // The seconds of a list row's times: right-aligned in 7.
  text.Append(Times(LengthInTicks(editor)).View().substr(6));
  text.Append(" s ");
  text.Append(editor.ListChanged ? "changed" : "       ");
  text.Append(editor.RealTime ? " real time" : "          ");
  return text;
}

void ShowStatusCells(EditorState& editor) {
  const BoundedString<StatusWidth> text = StatusCellsText(editor);
  const std::string_view now = text.View();
  const std::string_view shown(editor.StatusShown.data(), editor.StatusShown.size());
  // Only the cells from the first to the last that differ are written: as a
  // rule the record number alone.
  std::size_t first = 0;
  while (first < now.size() && now[first] == shown[first]) ++first;
  if (first == now.size()) return;
  std::size_t end = now.size();
  while (now[end - 1] == shown[end - 1]) --end;
  std::copy(now.begin(), now.end(), editor.StatusShown.begin());
  WriteAt(StatusColumn + static_cast<int>(first), 1, now.substr(first, end - first));
}

}  // namespace keyseq
