#include "editor/time_commands.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/video_buffer.hpp"
#include "editor/list_view.hpp"
#include "screen/decimal.hpp"
#include "screen/drawing.hpp"
#include "screen/line_editor.hpp"

namespace keyseq {
namespace {

constexpr std::string_view StepPrompt = "Incr. time in 1/18 s. (1..999):";
constexpr int NumberLength = 5;  // the fields take at most five digits
constexpr int TimeColumn = 20;   // the set-time field: the last five columns of the ticks
constexpr std::uint32_t MaxTime = 65534;
constexpr std::uint32_t MaxStep = 999;

}  // namespace

std::optional<ShortString> EditNumber(int x, int y, std::uint16_t value) {
  auto text = EditLine(x, y, NumberLength, Decimal(value).View(), FieldKind::Digits);
  SetCursorShape(CursorShape::Hidden);
  return text;
}

std::optional<std::uint16_t> NumberUpTo(std::string_view text, std::uint32_t max) {
  if (text.empty() || text.size() > static_cast<std::size_t>(NumberLength)) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void SetTimeCommand(EditorState& editor) {
  const std::uint16_t index = CursorIndex(editor);
  // An empty record (the append position, say) has no time to set; the test is
  // on the codes, so a partial record left by loading can be edited.
  if (Slot(editor, index).Empty()) return;
  // No cancel: Esc gives no number, and so only brings the stored value back.
  for (;;) {
    const auto text = EditNumber(TimeColumn, editor.CursorRow, Slot(editor, index).Time);
    if (!text) continue;
    if (const auto ticks = NumberUpTo(text->View(), MaxTime)) {
      const ListChange change = NoteChange(editor, ListChange::Kind::Replace, index);
      SetTime(editor, index, *ticks);
      JournalChange(editor, change);
      RedrawList(editor);
      return;
    }
  }
}

void TimeStepDialog(EditorState& editor) {
  // The frame covers columns 45..79, rows 5..8, and is drawn once.
  DrawBox(45, 5, 80, 7);
  WriteAt(46, 6, StepPrompt);
  for (;;) {
    const auto text = EditNumber(60, 7, editor.TimeStep);
    if (!text) break;  // Esc
    if (const auto step = NumberUpTo(text->View(), MaxStep)) {
      editor.TimeStep = *step;
      break;
    }
  }
  // CurrentAttr is 07h again after EditLine.
  ClearRectangle(45, 5, 80, 8);
}

}  // namespace keyseq
