#include "screen/decimal.hpp"

#include <array>

#include "console/video_buffer.hpp"

namespace keyseq {

DecimalText Decimal(unsigned value, int width) {
  std::array<char, 10> digits{};  // enough for any unsigned of 32 bits
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  DecimalText text;
  for (int i = static_cast<int>(count); i < width; ++i) text.Append(' ');
  while (count > 0) text.Append(digits[--count]);
  return text;
}

void WriteNumber(unsigned value, int width) { WriteText(Decimal(value, width).View()); }

}  // namespace keyseq
