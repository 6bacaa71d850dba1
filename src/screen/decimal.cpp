/*
 * Builds a number's text by running AppendDecimal on an empty DecimalText.
 */
#include "screen/decimal.hpp"

namespace keyseq {

DecimalText Decimal(unsigned value, int width) {
  DecimalText text;
  AppendDecimal(text, value, width);
  return text;
}

}  // namespace keyseq
