// Readable names of key events: the 12-character name field of a list row.
#pragma once

#include <array>
#include <cstdint>

#include "system/short_string.hpp"

namespace keyseq {

// The key field of a list row as code page 437 text: the name field (12
// characters, 11 in the short "Alt+" form) and the scan code right-aligned in 4.
using KeyNameField = BoundedString<16>;
KeyNameField KeyName(std::uint8_t ascii, std::uint8_t scan);

// Writes the key field at column x, row y: the name field (12 characters, 11
// in the short "Alt+" form) and the scan code right-aligned in 4. Leaves the
// output cursor right after it.
void ShowKeyName(int x, int y, std::uint8_t ascii, std::uint8_t scan);

}  // namespace keyseq
