// Numbers as the screen shows them: decimal, right-aligned with blanks in a
// fixed width. The one number writer of the program's screen output.
#pragma once

#include <array>
#include <cstddef>

#include "system/short_string.hpp"

namespace keyseq {

// Appends `value` in decimal to `text`, right-aligned with blanks in `width`
// columns; a number wider than `width` is appended whole. Width 0: no blanks.
// What does not fit in `text` is dropped.
template <std::size_t N>
void AppendDecimal(BoundedString<N>& text, unsigned value, int width = 0) {
  std::array<char, 10> digits;  // enough for any unsigned of 32 bits
  int count = 0;
  do {
    digits[static_cast<std::size_t>(count++)] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count; i < width; ++i) text.Append(' ');
  while (count > 0) text.Append(digits[static_cast<std::size_t>(--count)]);
}

using DecimalText = BoundedString<16>;

// `value` as AppendDecimal writes it (width at most 16).
DecimalText Decimal(unsigned value, int width = 0);

// Writes Decimal(value, width) at the output cursor.
void WriteNumber(unsigned value, int width);

}  // namespace keyseq
