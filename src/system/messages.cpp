#include "system/messages.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "system/file_replace.hpp"
#include "system/utf8.hpp"

namespace keyseq {

std::size_t PrintableLength(std::string_view text) {
  const Utf8Character character = DecodeUtf8(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (character.kind != Utf8Character::Kind::Character) return 0;
  const char32_t c = character.c;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return 0;  // U+0080..U+009F: C1
  return character.length;
}

MessageText Visible(std::string_view text) {
  MessageText shown;
  while (!text.empty()) {
    const std::size_t length = PrintableLength(text);
    if (length > 0 && text[0] != '\\') {
      shown.Append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(text[0]);
    text.remove_prefix(1);
    shown.Append('\\');
    if (byte == '\\') {
      shown.Append('\\');
      continue;
    }
    shown.Append(static_cast<char>('0' + (byte >> 6)));
    shown.Append(static_cast<char>('0' + (byte >> 3 & 7)));
    shown.Append(static_cast<char>('0' + (byte & 7)));
  }
  return shown;
}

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
