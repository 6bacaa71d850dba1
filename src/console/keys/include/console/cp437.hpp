// Code page 437, the character set of the PC screen, and UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace keyseq {

// The Unicode character the screen shows for a code page 437 code. Codes
// 01h-1Fh and 7Fh are glyphs, not controls; 00h shows as a blank.
char32_t UnicodeFromCp437(std::uint8_t code);

// The code page 437 code whose glyph is `c`, or nullopt when there is none.
// U+0020 gives 20h, never 00h.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// Writes `c` as UTF-8 into `out`; returns the number of bytes (1..4).
std::size_t EncodeUtf8(char32_t c, std::span<char, 4> out);

}  // namespace keyseq
