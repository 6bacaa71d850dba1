/*
 * Turns decoded terminal input into the text the key check shows. For one input, DescribeKey
 * builds a line of three columns (the bytes escaped, the key event in words, the recorded code
 * with its list name) and adds a reason when no code results. DescribeStart builds the protocol
 * line and the column heads, padded with the same widths so that they stand above those columns.
 * Nothing is kept between calls: the caller passes in bytes, event and protocol, and does the
 * writing.
 */
#include "key_check/key_descriptions.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include "console/command_keys.hpp"
#include "console/cp437.hpp"
#include "console/key_codes.hpp"
#include "screen/key_names.hpp"

namespace keyseq {
namespace {

// The columns of a line: the bytes, the key event, what is recorded.
constexpr std::size_t BytesColumn = 16;
// A width, not a position: the third column starts at 16 + 24 = 40.
constexpr std::size_t EventColumn = 24;

// The names of the keys, in the order of Key (a character is named by itself).
constexpr std::array<std::string_view, KeyKindCount> KeyNames = {
    "",
    "Enter",
    "Tab",
    "Backspace",
    "Esc",
    "Up",
    "Down",
    "Left",
    "Right",
    "Home",
    "End",
    "PgUp",
    "PgDn",
    "Insert",
    "Delete",
    "keypad 5 without Num Lock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "a key no PC has (F13...)",
    "Print Screen",
    "Pause",
    "a modifier key alone",
    "keypad 0",
    "keypad 1",
    "keypad 2",
    "keypad 3",
    "keypad 4",
    "keypad 5",
    "keypad 6",
    "keypad 7",
    "keypad 8",
    "keypad 9",
    "keypad .",
    "keypad /",
    "keypad *",
    "keypad -",
    "keypad +",
    "keypad Enter",
    "keypad =",
    "Alt+keypad entry",
};

// Escapes the bytes so that the result is plain printable ASCII, one character per column: 1B 5B
// 41 becomes \e[A and C3 becomes \xC3. A backslash is doubled, so a typed one cannot be taken for
// the start of an escape.
void AppendBytes(std::span<const std::uint8_t> bytes, std::string& out) {
  for (const std::uint8_t b : bytes) {
    if (b == 0x1B) {
      out += "\\e";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
}

// Pads `text` with blanks to `columns` characters, at least one blank.
void PadTo(std::string& text, std::size_t columns) {
  // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are left out, so a two-byte
  // letter takes one column.
  std::size_t length = 0;
  for (const char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // A text that already fills its column still gets one blank; the columns after it move right
  // instead of running into it.
  text.append(length < columns ? columns - length : 1, ' ');
}

std::string EventText(const KeyEvent& event) {
  std::string text;
  // Here event.text holds the entry's number, not a character, so it is written in decimal.
  if (event.key == Key::AltKeypadEntry) {
    return "Alt+keypad entry " + std::to_string(static_cast<std::uint32_t>(event.text));
  }
  // Returns before the prefixes are added, so the modifier's own bit cannot give "Shift+a modifier
  // key alone".
  if (event.key == Key::Modifier) return std::string(KeyNames[static_cast<std::size_t>(event.key)]);
  if (event.modifiers & mods::Ctrl) text += "Ctrl+";
  if (event.modifiers & mods::Alt) text += "Alt+";
  if (event.modifiers & mods::Shift) text += "Shift+";
  if (event.modifiers & mods::Super) text += "Super+";
  if (event.key != Key::Character) {
    text += KeyNames[static_cast<std::size_t>(event.key)];
    if (event.numLock) text += " (Num Lock on)";
    return text;
  }
  // A bare blank would be invisible in the column.
  if (event.text == ' ') {
    text += "Space";
  } else {
    AppendUtf8(event.text, text);
  }
  // The base key is named only when it adds something: 0 means none is known, and one equal to the
  // text would merely repeat it.
  if (event.base != 0 && event.base != event.text) {
    text += " (US key ";
    AppendUtf8(event.base, text);
    text += ')';
  }
  return text;
}

// The code and its key field as the list page shows it.
std::string CodeText(KeyCode code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X  ", code);
  std::string text = hex;
  // The low byte goes first, then the high byte: 011B is passed as 1B, 01.
  const KeyNameField name =
      KeyName(static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8));
  AppendCp437AsUtf8(name.View(), text);
  return text;
}

// Why `event` records nothing.
std::string WhyNothing(const KeyEvent& event, KeyProtocol protocol) {
  constexpr std::string_view NotReported = ": not reported by the PC keyboard service";
  const bool ctrlOrAlt = (event.modifiers & (mods::Ctrl | mods::Alt)) != 0;
  // Shift does not count as a reason here: a shifted character is still judged by the character it
  // gives.
  if (event.key == Key::Character && !ctrlOrAlt) {
    std::string text;
    AppendUtf8(event.text, text);
    return text + ": not in code page 437";
  }
  if (event.key == Key::AltKeypadEntry) return "a number that comes to 0 reports nothing";
  // The range test needs Keypad0 to Keypad9 to stay adjacent and in order in Key.
  const bool keypadDigit = event.key >= Key::Keypad0 && event.key <= Key::Keypad9;
  if (keypadDigit && (event.modifiers & mods::Alt)) {
    if (protocol == KeyProtocol::Kitty) {
      return "part of an Alt+keypad entry, whose number comes when Alt is released";
    }
    return EventText(event) + std::string(NotReported) +
           " (Alt+keypad entry needs the kitty protocol)";
  }
  std::string why = EventText(event) + std::string(NotReported);
  if (const std::optional<CommandKey> command = ToCommandKey(event)) {
    why += "; in the editor: ";
    why += CommandKeyName(*command);
  }
  return why;
}

// The keys that send the same legacy byte as the key it decoded to.
std::string_view Alike(std::uint8_t byte, const KeyEvent& event) {
  // The views returned must point to string literals, as a text built here would be gone on
  // return. An empty one means there is nothing to note.
  switch (byte) {
    case 0x09:
      return "Tab (Ctrl+I, Ctrl+Tab)";
    case 0x0D:
      return "Enter (Ctrl+M)";
    case 0x1B:
      return "Esc (Ctrl+[; Alt+Esc is two)";
    case 0x00:
      return "Ctrl+2 (Ctrl+Space, Ctrl+@)";
    case 0x08:
      // Ctrl+Backspace where modifyOtherKeys is confirmed: then unmistakable.
      return event.key == Key::Character ? "Ctrl+H (Ctrl+Backspace)" : "";
    default:
      return "";
  }
}

}  // namespace

// No bytes give an empty text, which DescribeStart takes as a reply that did not come.
std::string BytesText(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendBytes(bytes, text);
  return text;
}

// Esc sent as the byte 1B gives "\e" padded to column 16, "Esc" padded to column 40, then "->
// 011B" and its list name. The line has no line break; the caller adds it.
KeyCheckEntry DescribeKey(std::span<const std::uint8_t> bytes, const DecodedInput& input,
                          KeyProtocol protocol) {
  KeyCheckEntry entry{.line = BytesText(bytes), .why = {}};
  PadTo(entry.line, BytesColumn);
  switch (input.kind) {
    case DecodedInput::Kind::Key:
      entry.line += EventText(input.event);
      break;
    case DecodedInput::Kind::Dropped:
      entry.line += "(no key)";
      entry.why = "no key sends these bytes, as far as keyseq knows";
      break;
    // KeyCheck::Show takes the replies out before it asks for a description, so its keys do not
    // come this way.
    default:
      entry.line += "(a reply)";
      entry.why = "the terminal's answer to a start-up query";
      break;
  }
  PadTo(entry.line, BytesColumn + EventColumn);
  const std::optional<KeyCode> code =
      input.kind == DecodedInput::Kind::Key ? ToKeyCode(input.event) : std::nullopt;
  if (code) {
    entry.line += "-> " + CodeText(*code);
  } else {
    entry.line += "-> nothing";
    // Inputs other than keys have their reason from the switch above, so WhyNothing sees only real
    // key events.
    if (entry.why.empty()) entry.why = WhyNothing(input.event, protocol);
  }
  // Only a lone byte outside the kitty protocol can stand for several keys; the size test also
  // makes bytes[0] valid.
  if (input.kind == DecodedInput::Kind::Key && protocol != KeyProtocol::Kitty &&
      bytes.size() == 1) {
    entry.alike = Alike(bytes[0], input.event);
  }
  return entry;
}

std::string DescribeStart(KeyProtocolHandshake::State state, const StartupReplies& replies) {
  using State = KeyProtocolHandshake::State;
  std::string line = "Key protocol: ";
  switch (state) {
    case State::Kitty:
      line += "kitty (flags 31 pushed)";
      break;
    case State::ModifyOtherKeys:
      line += "modifyOtherKeys (level 2 confirmed)";
      break;
    case State::ModifyOtherKeysAsked:
      line += "legacy (modifyOtherKeys asked for, not confirmed)";
      break;
    case State::Legacy:
      line += "legacy (the Linux console)";
      break;
    // Reached when the wait for replies ends, by its deadline or by three Esc presses, before the
    // handshake is settled.
    case State::NotStarted:
    case State::Waiting:
      line += "legacy";
      break;
  }
  line += ". Replies: ";
  std::string answers;
  // Skips queries without a reply and puts the comma before every answer but the first, so a
  // missing one leaves no stray separator.
  const auto add = [&](std::string_view query, const std::string& reply) {
    if (reply.empty()) return;
    if (!answers.empty()) answers += ", ";
    answers += query;
    answers += ' ';
    answers += reply;
  };
  add("kitty flags", replies.kittyFlags);
  add("device attributes", replies.deviceAttributes);
  add("modifyOtherKeys", replies.modifyOtherKeys);
  line += answers.empty() ? "none" : answers;
  line += ". Three Esc presses in a row end this.\r\n";
  std::string heads = "bytes sent";
  PadTo(heads, BytesColumn);
  heads += "key";
  PadTo(heads, BytesColumn + EventColumn);
  heads += "-> code and list name\r\n";
  return line + heads;
}

}  // namespace keyseq
