// The single-line input field of the dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "system/short_string.hpp"

namespace keyseq {

// The characters a field takes.
enum class FieldKind : std::uint8_t {
  AnyCharacter,  // every character (a file name)
  Digits,        // the digits 0..9 only (a number)
};

// Edits `preset` in a reverse-video field at column x, row y, of at most
// maxLen characters typed, until Enter or Esc. Returns the text as edited on
// Enter, nothing on Esc (cancelled). Leaves CurrentAttr 07h, the field's last
// picture on the screen and the text cursor visible.
std::optional<ShortString> EditLine(int x, int y, int maxLen, std::string_view preset,
                                    FieldKind kind);

}  // namespace keyseq
