// Numbers as the screen shows them: decimal, right-aligned with blanks in a
// fixed width. The one number writer of the program's screen output.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "system/short_string.hpp"

namespace keyseq {

// The decimal digits of 0..99, two by two: "00", "01", ... "99".
inline constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Appends `value` in decimal to `text`, right-aligned with blanks in `width`
// columns; a number wider than `width` is appended whole. Width 0: no blanks.
// What does not fit in `text` is dropped.
template <std::size_t N>
void AppendDecimal(BoundedString<N>& text, unsigned value, int width = 0) {
  // The digits of any unsigned of 32 bits, two at a time, and blanks before
  // them up to the width, filled from the end; one append.
  std::array<char, 16> number;
  std::memset(number.data(), ' ', number.size());
  std::size_t start = number.size();
  while (value >= 100) {
    const unsigned pair = value % 100;
    value /= 100;
    start -= 2;
    number[start] = DigitPairs[2 * pair];
    number[start + 1] = DigitPairs[2 * pair + 1];
  }
  if (value >= 10) {
    start -= 2;
    number[start] = DigitPairs[2 * value];
    number[start + 1] = DigitPairs[2 * value + 1];
  } else {
    number[--start] = static_cast<char>('0' + value);
  }
  const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
  for (std::size_t i = number.size(); i < wanted; ++i) text.Append(' ');  // wider than it
  if (number.size() - start < wanted) start = wanted < number.size() ? number.size() - wanted : 0;
  text.Append(std::string_view(number.data() + start, number.size() - start));
}

using DecimalText = BoundedString<16>;

// `value` as AppendDecimal writes it (width at most 16).
DecimalText Decimal(unsigned value, int width = 0);

}  // namespace keyseq
