// What the key check (keyseq --keys) says of each key and of the start.
#include "key_check/key_descriptions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "printable.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::Printable;

// The span views the characters of `s` and copies nothing, so it may be used only while they live;
// the rows pass literals, which last for the whole program. The cast matters for bytes from 80h
// up: where char is signed, \xE4 would otherwise be a negative value.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A row that leaves out `why` or `alike` still tests them: they default to empty, and the
// description must then be empty there too.
struct EntryRow {
  std::string_view bytes;  // decoded; the last input they give is described
  KeyProtocol protocol;
  // The bytes fill 16 columns and the key's name 24; a longer name pushes the arrow along, with
  // one space kept. The code is scan and ASCII in hex, repeated in decimal the other way round:
  // 1E61 is ASCII 61h = 97 and scan 1Eh = 30.
  std::string_view line;
  std::string_view why = {};
  std::string_view alike = {};
};

TEST(KeyDescriptions, EachKey) {
  constexpr KeyProtocol Legacy = KeyProtocol::Legacy;
  constexpr KeyProtocol Kitty = KeyProtocol::Kitty;
  // The first string of a row holds raw bytes, the others text, so "\x1B" in the one is "\\e" in
  // the other. A hex escape takes every hex digit that follows it, so a new row must split the
  // literal where the next character is 0-9 or a-f.
  const EntryRow rows[] = {
      {"a", Legacy, "a               a                       -> 1E61  a         97  30"},
      {"\x1B[1;5D", Legacy, "\\e[1;5D         Ctrl+Left               -> 7300  Ctrl <-    0 115"},
      {"\x1B[23~", Legacy, "\\e[23~          F11                     -> nothing",
       "F11: not reported by the PC keyboard service; in the editor: real time on or off"},
      {"\x1B\x7F", Legacy, "\\e\\x7F          Alt+Backspace           -> nothing",
       "Alt+Backspace: not reported by the PC keyboard service; in the editor: undo"},
      {"\xE4\xB8\xAD", Legacy, "\\xE4\\xB8\\xAD    中                       -> nothing",
       "中: not in code page 437"},
      {"\x1B[99;9z", Legacy, "\\e[99;9z        (no key)                -> nothing",
       "no key sends these bytes, as far as keyseq knows"},
      // Legacy bytes that stand for several keys say so; in the kitty protocol
      // such a byte comes only in a paste.
      {"\t",
       Legacy,
       "\\x09            Tab                     -> 0F09  Ctrl I     9  15",
       {},
       "Tab (Ctrl+I, Ctrl+Tab)"},
      {"\t", Kitty, "\\x09            Tab                     -> 0F09  Ctrl I     9  15"},
      {"\b",
       Legacy,
       "\\x08            Ctrl+h                  -> 2308  Ctrl H     8  35",
       {},
       "Ctrl+H (Ctrl+Backspace)"},
      {"\x1B",
       Legacy,
       "\\e              Esc                     -> 011B  Esc       27   1",
       {},
       "Esc (Ctrl+[; Alt+Esc is two)"},
      // kitty: Super ignored, the keypad with Shift, a modifier alone, and an
      // Alt+keypad entry with its digits and its end at Alt's release.
      {"\x1B[97;9u", Kitty, "\\e[97;9u        Super+a                 -> 1E61  a         97  30"},
      {"\x1B[57423;2u", Kitty,
       "\\e[57423;2u     Shift+keypad 7          -> 4737  7         55  71"},
      {"\x1B[57441;2u", Kitty, "\\e[57441;2u     a modifier key alone    -> nothing",
       "a modifier key alone: not reported by the PC keyboard service"},
      {"\x1B[57443;3u\x1B[57405;131u", Kitty,
       "\\e[57405;131u   Alt+keypad 6 (Num Lock on) -> nothing",
       "part of an Alt+keypad entry, whose number comes when Alt is released"},
      {"\x1B[57443;3u\x1B[57405;131u\x1B[57404;131u\x1B[57443;3:3u", Kitty,
       "\\e[57443;3:3u   Alt+keypad entry 65     -> 0041  A         65   0"},
      {"\x1B[57443;3u\x1B[57399;131u\x1B[57443;3:3u", Kitty,
       "\\e[57443;3:3u   Alt+keypad entry 0      -> nothing",
       "a number that comes to 0 reports nothing"},
      // Elsewhere Alt with a keypad digit records nothing.
      {"\x1B\x1BOv", Legacy, "\\e\\eOv          Alt+keypad 6 (Num Lock on) -> nothing",
       "Alt+keypad 6 (Num Lock on): not reported by the PC keyboard service (Alt+keypad entry "
       "needs the kitty protocol)"},
  };
  for (const EntryRow& row : rows) {
    SCOPED_TRACE("with input " + Printable(row.bytes));
    // A new decoder for each row, so that no half-read sequence or held Alt carries over into the
    // next.
    KeyDecoder decoder;
    decoder.SetProtocol(row.protocol);
    // Rows that end in "nothing" need this loop to get an input too: without one `last` stays
    // empty and the row fails.
    decoder.ReportDropped(true);
    decoder.Feed(Bytes(row.bytes));
    // A lone 1Bh may be the start of a longer sequence, so the Esc row can be told from one only
    // when the wait is over.
    decoder.Elapse(KeyDecoder::EscTimeout);
    std::optional<KeyCheckEntry> last;
    // LastBytes is read straight after the Next it belongs to. In the row for entry 65, Alt, the
    // digits 6 and 5 and Alt's release are fed together, but the line shows only the release's
    // bytes, with 0041 as the result.
    while (const std::optional<DecodedInput> input = decoder.Next()) {
      last = DescribeKey(decoder.LastBytes(), *input, row.protocol);
    }
    // Reading an empty optional is undefined, so this must be an ASSERT; it leaves the test, and
    // the rows after a failing one are not run.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->line, row.line);
    EXPECT_EQ(last->why, row.why);
    EXPECT_EQ(last->alike, row.alike);
  }
}

// The replies that came are listed in a fixed order, the missing ones are left out, and "none"
// stands for no reply at all.
TEST(KeyDescriptions, TheStart) {
  using State = KeyProtocolHandshake::State;
  const struct {
    State state;
    // Already in printable form, with \e as two characters, and expected unchanged in the line.
    StartupReplies replies;
    std::string_view line;
  } rows[] = {
      {State::Kitty,
       {.kittyFlags = "\\e[?0u", .deviceAttributes = "\\e[?62c", .modifyOtherKeys = {}},
       "Key protocol: kitty (flags 31 pushed). Replies: kitty flags \\e[?0u, device attributes "
       "\\e[?62c. Three Esc presses in a row end this."},
      {State::ModifyOtherKeys,
       {.kittyFlags = {}, .deviceAttributes = "\\e[?1;2c", .modifyOtherKeys = "\\e[>4;2m"},
       "Key protocol: modifyOtherKeys (level 2 confirmed). Replies: device attributes "
       "\\e[?1;2c, modifyOtherKeys \\e[>4;2m. Three Esc presses in a row end this."},
      {State::ModifyOtherKeysAsked,
       {.kittyFlags = {}, .deviceAttributes = "\\e[?1;2c", .modifyOtherKeys = {}},
       "Key protocol: legacy (modifyOtherKeys asked for, not confirmed). Replies: device "
       "attributes \\e[?1;2c. Three Esc presses in a row end this."},
      {State::Legacy,
       {.kittyFlags = {}, .deviceAttributes = "\\e[?6c", .modifyOtherKeys = {}},
       "Key protocol: legacy (the Linux console). Replies: device attributes \\e[?6c. Three "
       "Esc presses in a row end this."},
      {State::Waiting,
       {},
       "Key protocol: legacy. Replies: none. Three Esc presses in a row end this."},
  };
  for (const auto& row : rows) {
    const std::string start = DescribeStart(row.state, row.replies);
    // Only the first line is compared. If there were no line end, find would give npos and substr
    // the whole text.
    EXPECT_EQ(start.substr(0, start.find("\r\n")), row.line);
    // The line ends on both sides make this a whole line of its own. Its columns start where those
    // of the key lines do, after 16 and 40 characters.
    EXPECT_NE(start.find("\r\nbytes sent      key                     -> code and list name\r\n"),
              std::string::npos)
        << start;
  }
}

}  // namespace
}  // namespace keyseq::test
