// UTF-8, as the terminal, the text form and the messages use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace keyseq {

// Writes `c` as UTF-8 into `out`; returns the number of bytes (1..4).
std::size_t EncodeUtf8(char32_t c, std::span<char, 4> out);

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
