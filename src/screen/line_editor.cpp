#include "screen/line_editor.hpp"

#include <cstdint>
#include <optional>

#include "console/console.hpp"
#include "console/video_buffer.hpp"
#include "screen/drawing.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq {
namespace {

// The field's background is cut from this: a field is at most 51 cells wide.
constexpr std::string_view FieldBlanks = "                                                   ";
static_assert(FieldBlanks.size() == 51);

constexpr std::uint8_t AsciiBackspace = 8;
constexpr std::uint8_t AsciiEnter = 13;
constexpr std::uint8_t AsciiEsc = 27;

bool IsDigit(std::uint8_t a) { return a >= '0' && a <= '9'; }

// Paints the blank field of `width` cells and the text over it. A text longer
// than the field runs on past it (and past column 80 onto the next row); cells
// it covered on an earlier, longer paint keep their characters.
void PaintField(int x, int y, int maxLen, std::string_view text) {
  const std::size_t width = maxLen < 0 ? 0 : static_cast<std::size_t>(maxLen);
  WriteAt(x, y, FieldBlanks.substr(0, width));
  WriteAt(x, y, text);
}

}  // namespace

std::optional<ShortString> EditLine(int x, int y, int maxLen, std::string_view preset,
                                    FieldKind kind) {
  ShortString text(preset);
  // pos is the 1-based cursor position in the text, 1..length + 1. While fresh
  // holds, pos is 1 and the first character typed replaces the whole text.
  // pos is an int, not a byte, so that a preset text of 255 characters can
  // still be walked to its end.
  int pos = 1;
  bool fresh = true;
  SetCursorShape(CursorShape::Underline);
  CurrentAttr = ReverseAttr;
  for (;;) {
    PaintField(x, y, maxLen, text.View());
    MoveTo(x + pos - 1, y);
    const KeyCode key = ReadKeyCode();
    const std::uint8_t a = AsciiOf(key);
    const std::uint8_t s = ScanOf(key);
    const int length = static_cast<int>(text.Size());

    // The ASCII code alone selects the row; the scan code counts only when the
    // ASCII code is 0. A row whose condition fails does nothing.
    if (a == AsciiBackspace) {
      if (pos > 1) {
        text.Erase(static_cast<std::size_t>(pos - 2));
        --pos;
      }
    } else if (a == 0) {
      if (s == scan::Right) {
        if (pos <= length) {
          ++pos;
          fresh = false;
        }
      } else if (s == scan::Left) {
        if (pos > 1) --pos;
      } else if (s == scan::Delete) {
        if (pos <= length) {
          text.Erase(static_cast<std::size_t>(pos - 1));
          fresh = false;
        }
      }
    } else if (a == AsciiEsc) {
      CurrentAttr = NormalAttr;
      return std::nullopt;
    } else if (a == AsciiEnter) {
      CurrentAttr = NormalAttr;
      return text;
    } else {
      // The length test comes first: a preset that fills the field refuses
      // typing even though typing would replace it.
      if (length >= maxLen || text.Size() >= ShortString::Capacity) continue;
      if (kind == FieldKind::Digits && !IsDigit(a)) continue;
      if (fresh) text.Clear();
      fresh = false;
      text.Insert(static_cast<std::size_t>(pos - 1), static_cast<char>(a));
      ++pos;
    }
  }
}

}  // namespace keyseq
