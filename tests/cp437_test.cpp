#include "console/cp437.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace keyseq::test {
namespace {

// `text` as UTF-8, one code at a time.
std::string GlyphByGlyph(std::string_view text) {
  std::string out;
  for (const char c : text) AppendUtf8(UnicodeFromCp437(static_cast<std::uint8_t>(c)), out);
  return out;
}

TEST(Cp437Test, TextIsItsGlyphsInUtf8WhereverItsCodesStand) {
  // Texts of codes that are their own glyphs, 20h and 7Eh among them, with a
  // code of another glyph (or another of its own, at the edges of the range)
  // at each place, in every length up to past three words of eight.
  const char edges[] = {'\x00', '\x01', '\x18', '\x1F', '\x20', '\x7E', '\x7F', '\x80', '\xFF'};
  for (std::size_t length = 1; length <= 26; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain.push_back(static_cast<char>(0x20 + i * 7 % 95));
    std::string out;
    AppendCp437AsUtf8(plain, out);
    EXPECT_EQ(out, plain);
    for (std::size_t at = 0; at < length; ++at) {
      for (const char code : edges) {
        std::string text = plain;
        text[at] = code;
        SCOPED_TRACE("length " + std::to_string(length) + ", code " +
                     std::to_string(static_cast<std::uint8_t>(code)) + " at " + std::to_string(at));
        out = "before ";
        AppendCp437AsUtf8(text, out);
        EXPECT_EQ(out, "before " + GlyphByGlyph(text));
      }
    }
  }
  std::string every;
  for (int code = 0; code < 256; ++code) every.push_back(static_cast<char>(code));
  std::string out;
  AppendCp437AsUtf8(every, out);
  EXPECT_EQ(out, GlyphByGlyph(every));
  EXPECT_EQ(GlyphByGlyph("\x18\x7F"), "\u2191\u2302");
  EXPECT_EQ(GlyphByGlyph(std::string_view("\0", 1)), " ");
}

}  // namespace
}  // namespace keyseq::test
