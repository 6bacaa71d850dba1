#include "system/messages.hpp"

#include <unistd.h>

#include <algorithm>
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

namespace {

constexpr std::string_view Ellipsis = "\u2026";

// The first unit of a text as Visible shows it: a printable character, or
// one byte that is shown as an escape.
struct VisibleUnit {
  std::size_t length;  // in the text
  std::size_t shown;   // in Visible's form
};

// Pre: `text` is not empty.
VisibleUnit FirstUnit(std::string_view text) {
  const std::size_t length = PrintableLength(text);
  if (length > 0 && text[0] != '\\') return {length, length};
  return {1, text[0] == '\\' ? 2u : 4u};
}

// The visible form of a unit of `text`, its first `length` bytes.
template <std::size_t N>
void AppendUnit(BoundedString<N>& out, std::string_view text, VisibleUnit unit) {
  if (unit.shown == unit.length) {
    out.Append(text.substr(0, unit.length));
    return;
  }
  const auto byte = static_cast<std::uint8_t>(text[0]);
  out.Append('\\');
  if (byte == '\\') {
    out.Append('\\');
    return;
  }
  out.Append(static_cast<char>('0' + (byte >> 6)));
  out.Append(static_cast<char>('0' + (byte >> 3 & 7)));
  out.Append(static_cast<char>('0' + (byte & 7)));
}

// Appends the visible form of `text` in at most `room` bytes: whole when it
// fits, else its start and its end, whole characters and escapes, with "…"
// between them.
template <std::size_t N>
void AppendVisible(BoundedString<N>& out, std::string_view text, std::size_t room) {
  std::size_t total = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const VisibleUnit unit = FirstUnit(rest);
    total += unit.shown;
    rest.remove_prefix(unit.length);
  }
  const bool shortened = total > room;
  if (shortened && room < Ellipsis.size()) return;
  const std::size_t budget = shortened ? room - Ellipsis.size() : total;
  const std::size_t headEnd = shortened ? budget / 2 : total;
  bool inHead = true;
  std::size_t tailStart = 0;  // where the end that is shown starts
  std::size_t at = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const VisibleUnit unit = FirstUnit(rest);
    if (inHead && at + unit.shown > headEnd) {
      inHead = false;
      out.Append(Ellipsis);
      tailStart = total - (budget - at);
    }
    if (inHead || at >= tailStart) AppendUnit(out, rest, unit);
    at += unit.shown;
    rest.remove_prefix(unit.length);
  }
}

// Appends what fits of `text` in `room` bytes, whole characters only.
template <std::size_t N>
void AppendWhole(BoundedString<N>& out, std::string_view text, std::size_t room) {
  std::size_t length = 0;
  while (length < text.size()) {
    const std::size_t next =
        length + DecodeUtf8(std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()) + length,
                                text.size() - length))
                     .length;
    if (next > room) break;
    length = next;
  }
  out.Append(text.substr(0, length));
}

}  // namespace

MessageText Visible(std::string_view text) {
  MessageText shown;
  AppendVisible(shown, text, MessageText::Capacity);
  return shown;
}

void ReportMessage(std::string_view text, std::string_view outside, std::string_view rest,
                   int error) {
  // One byte short of a message, so that the line break always fits. The
  // reason is always whole; the program's own words come next, and outside
  // text (a long file name) is shortened to what is left.
  constexpr std::size_t Room = MessageText::Capacity - 1;
  constexpr std::string_view Prefix = "keyseq: ";
  const char* reason = error != 0 ? std::strerror(error) : "";
  const std::size_t reasonSize = error != 0 ? 2 + std::strlen(reason) : 0;
  BoundedString<Room> body;
  const auto left = [&](std::size_t kept) {
    const std::size_t used = body.Size() + reasonSize + kept;
    return used < Room ? Room - used : 0;
  };
  body.Append(Prefix);
  AppendWhole(body, text, left(0));
  AppendVisible(body, outside, left(std::min(rest.size(), Room)));
  AppendWhole(body, rest, left(0));
  if (error != 0) {
    body.Append(": ");
    body.Append(reason);
  }
  MessageText message(body.View());
  message.Append('\n');
  (void)WriteAll(STDERR_FILENO, message.View());
}

}  // namespace keyseq
