// Readable names of key events: the 12-character name field of a list row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keyseq {

// The PC keyboard scan codes of the letters A..Z, in alphabetical order.
extern const std::array<std::uint8_t, 26> ScanOfLetter;

// The key field of a list row as code page 437 text: the name field (12
// characters, 11 in the short "Alt+" form) and the scan code right-aligned in 4.
struct KeyNameField {
  std::array<char, 16> text{};
  std::size_t length = 0;
  std::string_view View() const { return {text.data(), length}; }
};
KeyNameField KeyName(std::uint8_t ascii, std::uint8_t scan);

// Writes the key field at column x, row y: the name field (12 characters, 11
// in the short "Alt+" form) and the scan code right-aligned in 4. Leaves the
// output cursor right after it.
void ShowKeyName(int x, int y, std::uint8_t ascii, std::uint8_t scan);

// Writes `value` in decimal, right-aligned with blanks in `width` columns, at
// the output cursor (width <= 16). A number wider than `width` is written whole.
void WriteNumber(unsigned value, int width);

}  // namespace keyseq
