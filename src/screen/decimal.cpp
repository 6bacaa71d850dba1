#include "screen/decimal.hpp"

#include "console/video_buffer.hpp"

namespace keyseq {

DecimalText Decimal(unsigned value, int width) {
  DecimalText text;
  AppendDecimal(text, value, width);
  return text;
}

void WriteNumber(unsigned value, int width) { WriteText(Decimal(value, width).View()); }

}  // namespace keyseq
