/*
 * Converts between code points and UTF-8 bytes, keeping no state between calls. The encoder picks
 * the length from the value, the decoder from the lead byte, which can also narrow the second
 * byte's range.
 */
#include "system/utf8.hpp"

namespace keyseq {

std::size_t EncodeUtf8(char32_t c, std::span<char, 4> out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // U+2026 gives E2 80 A6.
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

Utf8Character DecodeUtf8(std::span<const std::uint8_t> bytes) {
  using Kind = Utf8Character::Kind;
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {Kind::Character, 1, lead};
  std::size_t length;
  char32_t c;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // A continuation byte (80..BF), C0 or C1, which could only start overlong forms, or F5 and
    // above.
    return {Kind::Malformed, 1, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Reached only when the bytes so far fit: E2 80 alone gives Partial, 2.
    if (i == bytes.size()) return {Kind::Partial, i, 0};
    const std::uint8_t b = bytes[i];
    // The byte that does not fit is left out of the length, as it may start a character itself: E2
    // 41 gives 1.
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {Kind::Malformed, i, 0};
    c = (c << 6) | (b & 0x3F);
  }
  return {Kind::Character, length, c};
}

}  // namespace keyseq
