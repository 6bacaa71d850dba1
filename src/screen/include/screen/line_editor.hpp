// The single-line input field of the dialogs.
#pragma once

#include <string_view>

#include "console/short_string.hpp"

namespace keyseq {

// The field's text: the caller's preset before EditLine, the result after it.
extern ShortString EditBuffer;
// True lets every character in; false only the digits 0..9.
extern bool AnyCharAllowed;
// What EditBuffer holds after Esc: the ESC character alone.
inline constexpr std::string_view CancelMark = "\x1B";

// Edits EditBuffer in a reverse-video field at column x, row y, of at most
// maxLen characters typed; ends with Enter or Esc. Leaves CurrentAttr 07h and
// the text cursor visible.
void EditLine(int x, int y, int maxLen);

}  // namespace keyseq
