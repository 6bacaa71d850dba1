// Code page 437, the character set of the PC screen, and its glyphs in UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/utf8.hpp"

namespace keyseq {

// The Unicode character the screen shows for a code page 437 code. Codes
// 01h-1Fh and 7Fh are glyphs, not controls; 00h shows as a blank.
char32_t UnicodeFromCp437(std::uint8_t code);

// The code page 437 code whose glyph is `c`, or nullopt when there is none.
// U+0020 gives 20h, never 00h.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// Appends `c` as UTF-8 to `out`.
void AppendUtf8(char32_t c, std::string& out);

// Appends code page 437 `text` to `out` as UTF-8, every code as the glyph the
// screen shows (so 18h is the up arrow, never a control byte).
void AppendCp437AsUtf8(std::string_view text, std::string& out);

}  // namespace keyseq
