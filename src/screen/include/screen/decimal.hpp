// Numbers as the screen shows them: decimal, right-aligned with blanks in a
// fixed width. The one number writer of the program's screen output.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "system/short_string.hpp"

namespace keyseq {

// Appends `value` in decimal to `text`, right-aligned with blanks in `width`
// columns; a number wider than `width` is appended whole. Width 0: no blanks.
// What does not fit in `text` is dropped.
template <std::size_t N>
void AppendDecimal(BoundedString<N>& text, unsigned value, int width = 0) {
  // The digits of any unsigned of 32 bits, and blanks before them up to the
  // width, filled from the end; one append.
  std::array<char, 16> number;
  std::size_t start = number.size();
  do {
    number[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
  for (std::size_t i = number.size(); i < wanted; ++i) text.Append(' ');  // wider than it
  while (number.size() - start < wanted && start > 0) number[--start] = ' ';
  text.Append(std::string_view(number.data() + start, number.size() - start));
}

using DecimalText = BoundedString<16>;

// `value` as AppendDecimal writes it (width at most 16).
DecimalText Decimal(unsigned value, int width = 0);

}  // namespace keyseq
