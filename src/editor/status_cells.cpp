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
  const std::string_view shown(editor.StatusShown.data(), editor.StatusShown.size());
  if (text.View() == shown) return;
  std::copy(text.View().begin(), text.View().end(), editor.StatusShown.begin());
  WriteAt(StatusColumn, 1, text.View());
}

}  // namespace keyseq
