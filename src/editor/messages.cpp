/*
 * Builds and writes the program's messages to standard error. Text from outside passes through
 * Visible, which keeps printable UTF-8 and turns other bytes into octal escapes, so that control
 * characters cannot reach the terminal through it.
 */
#include "editor/messages.hpp"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "editor/file_replace.hpp"

namespace keyseq {

// Returns the byte length of the printable character that `text` starts with, or 0 if there is
// none. `text` must not be empty, as its first byte is read unchecked.
std::size_t PrintableLength(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 29h = E9h.
    c = c << 6 | (next & 0x3Fu);
  }
  // The least character each length may hold: shorter forms are no UTF-8.
  constexpr std::array<char32_t, 5> Least = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (C0 80 would give 0, below 80h), surrogates and values past the end of
  // Unicode.
  if (c < Least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return c < 0xA0 ? 0 : length;  // U+0080..U+009F are the C1 controls
}

MessageText Visible(std::string_view text) {
  MessageText shown;
  while (!text.empty()) {
    const std::size_t length = PrintableLength(text);
    // A backslash is printable but is doubled below, so that it cannot be mistaken for the start
    // of an escape.
    if (length > 0 && text[0] != '\\') {
      shown.Append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(text[0]);
    // Drops one byte only, so a valid character right after a bad byte is still shown.
    text.remove_prefix(1);
    shown.Append('\\');
    if (byte == '\\') {
      shown.Append('\\');
      continue;
    }
    // Three octal digits, always: a line feed (0Ah) becomes \012.
    shown.Append(static_cast<char>('0' + (byte >> 6)));
    shown.Append(static_cast<char>('0' + (byte >> 3 & 7)));
    shown.Append(static_cast<char>('0' + (byte & 7)));
  }
  return shown;
}

// Only `outside` is escaped; `text` and `rest` are written as they are. An `error` of 0 adds no
// system text.
void ReportMessage(std::string_view text, std::string_view outside, std::string_view rest,
                   int error) {
  // One byte short of a message, so that the line break always fits.
  BoundedString<MessageText::Capacity - 1> body;
  body.Append("keyseq: ");
  body.Append(text);
  body.Append(Visible(outside).View());
  body.Append(rest);
  if (error != 0) {
    body.Append(": ");
    body.Append(std::strerror(error));
  }
  MessageText message(body.View());
  message.Append('\n');
  (void)WriteAll(STDERR_FILENO, message.View());
}

}  // namespace keyseq
