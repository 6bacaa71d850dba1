#include "editor/time_commands.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/video_buffer.hpp"
#include "editor/key_list.hpp"
#include "editor/main_loop.hpp"
#include "screen/drawing.hpp"
#include "screen/line_editor.hpp"

namespace keyseq {
namespace {

constexpr std::string_view StepPrompt = "Incr. time in 1/18 s. (1..999):";
constexpr int NumberLength = 5;  // the fields take at most five digits
constexpr int TimeColumn = 20;   // the set-time field: the last five columns of the ticks
constexpr std::uint32_t MaxTime = 65534;
constexpr std::uint32_t MaxStep = 999;

// `value` in decimal with no leading blanks, as the field's preset.
void PresetNumber(std::uint16_t value) {
  std::array<char, 8> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  EditBuffer.Assign(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// The value of `text` when it is one to five decimal digits (leading zeros
// allowed) whose value, taken whole, is at most `max`. The empty text and the
// cancel mark are not numbers.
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

}  // namespace

void SetTimeCommand() {
  const std::uint16_t index = CursorIndex();
  // An empty record (the append position, say) has no time to set; the test is
  // on the codes, so a partial record left by loading can be edited.
  if (Slot(index).Empty()) return;
  AnyCharAllowed = false;
  // No cancel: Esc leaves the cancel mark, which is no number, and so only
  // brings the stored value back.
  for (;;) {
    PresetNumber(Slot(index).Time);
    EditLine(TimeColumn, CursorRow, NumberLength);
    SetCursorShape(CursorShape::Hidden);
    if (const auto ticks = NumberUpTo(EditBuffer.View(), MaxTime)) {
      SetTime(index, *ticks);
      RedrawList();
      return;
    }
  }
}

void TimeStepDialog() {
  // The frame covers columns 45..79, rows 5..8, and is drawn once.
  DrawBox(45, 5, 80, 7);
  WriteAt(46, 6, StepPrompt);
  AnyCharAllowed = false;
  for (;;) {
    PresetNumber(TimeStep);
    EditLine(60, 7, NumberLength);
    SetCursorShape(CursorShape::Hidden);
    if (EditBuffer == CancelMark) break;
    if (const auto step = NumberUpTo(EditBuffer.View(), MaxStep)) {
      TimeStep = *step;
      break;
    }
  }
  // CurrentAttr is 07h again after EditLine.
  ClearRectangle(45, 5, 80, 8);
}

}  // namespace keyseq
