// Numbers as the screen shows them: decimal, right-aligned with blanks in a
// fixed width. The one number writer of the program's screen output.
#pragma once

#include "screen/short_string.hpp"

namespace keyseq {

using DecimalText = BoundedString<16>;

// `value` in decimal, right-aligned with blanks in `width` columns (at most
// 16); a number wider than `width` is given whole. Width 0: no blanks.
DecimalText Decimal(unsigned value, int width = 0);

// Writes Decimal(value, width) at the output cursor.
void WriteNumber(unsigned value, int width);

}  // namespace keyseq
