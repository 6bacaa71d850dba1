// Code page 437, the character set of the PC screen, and UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keyseq {

// The Unicode character the screen shows for a code page 437 code. Codes
// 01h-1Fh and 7Fh are glyphs, not controls; 00h shows as a blank.
char32_t UnicodeFromCp437(std::uint8_t code);

// The code page 437 code whose glyph is `c`, or nullopt when there is none.
// U+0020 gives 20h, never 00h.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// Writes `c` as UTF-8 into `out`; returns the number of bytes (1..4).
std::size_t EncodeUtf8(char32_t c, std::span<char, 4> out);

// Appends `c` as UTF-8 to `out`.
void AppendUtf8(char32_t c, std::string& out);

// Appends code page 437 `text` to `out` as UTF-8, every code as the glyph the
// screen shows (so 18h is the up arrow, never a control byte).
void AppendCp437AsUtf8(std::string_view text, std::string& out);

// What the bytes at the start of a UTF-8 text hold.
struct Utf8Character {
  enum class Kind : std::uint8_t {
    Character,  // the character `c`, `length` bytes long
    Malformed,  // `length` bytes (at least one) that no character can begin with
    Partial,    // the start of a character that the bytes end before (`length` of them)
  };
  Kind kind;
  std::size_t length;
  char32_t c;  // Character only; 0 otherwise
};

// The one character that `bytes` (at least one) start with, in well-formed
// UTF-8 only: no overlong forms, no surrogates, nothing beyond U+10FFFF. A
// malformed start is the longest prefix that could have begun a character.
Utf8Character DecodeUtf8(std::span<const std::uint8_t> bytes);

}  // namespace keyseq
