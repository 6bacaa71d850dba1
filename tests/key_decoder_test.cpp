#include "console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.hpp"
#include "console/key_codes.hpp"
#include "printable.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::Printable;

using std::chrono::milliseconds;

constexpr std::array<const char*, KeyKindCount> KeyNames = {
    "Character",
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
    "Begin",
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
    "OtherFunction",
    "PrintScreen",
    "Pause",
    "Modifier",
    "Keypad0",
    "Keypad1",
    "Keypad2",
    "Keypad3",
    "Keypad4",
    "Keypad5",
    "Keypad6",
    "Keypad7",
    "Keypad8",
    "Keypad9",
    "KeypadDecimal",
    "KeypadDivide",
    "KeypadMultiply",
    "KeypadMinus",
    "KeypadPlus",
    "KeypadEnter",
    "KeypadEquals",
    "AltKeypadEntry",
};

std::string Utf8(char32_t c) {
  std::array<char, 4> bytes{};
  return std::string(bytes.data(), EncodeUtf8(c, bytes));
}

// One input as text: modifiers as prefixes (S- A- C- M- for Shift, Alt, Ctrl,
// Super), then 'c' for a character (with /b for a differing US-layout base),
// or the key's name, with +num for Num Lock, and (n) for an Alt+keypad
// entry's number. A reply with its value (KittyFlagsReply=1).
std::string Describe(const DecodedInput& input) {
  switch (input.kind) {
    case DecodedInput::Kind::KittyFlagsReply:
      return "KittyFlagsReply=" + std::to_string(input.value);
    case DecodedInput::Kind::DeviceAttributesReply:
      return "DeviceAttributesReply";
    case DecodedInput::Kind::ModifyOtherKeysReply:
      return "ModifyOtherKeysReply=" + std::to_string(input.value);
    case DecodedInput::Kind::Dropped:
      return "Dropped";
    case DecodedInput::Kind::Key:
      break;
  }
  const KeyEvent& e = input.event;
  std::string text;
  if (e.modifiers & mods::Shift) text += "S-";
  if (e.modifiers & mods::Alt) text += "A-";
  if (e.modifiers & mods::Ctrl) text += "C-";
  if (e.modifiers & mods::Super) text += "M-";
  if (e.key == Key::Character) {
    text += '\'';
    text += Utf8(e.text);
    text += '\'';
    if (e.base != 0 && e.base != e.text) {
      text += '/';
      text += Utf8(e.base);
    }
  } else if (e.key == Key::AltKeypadEntry) {
    text += "AltKeypadEntry(" + std::to_string(static_cast<std::uint32_t>(e.text)) + ")";
  } else {
    text += KeyNames[static_cast<std::size_t>(e.key)];
    if (e.text != 0 || e.base != 0) text += "(text!)";
  }
  if (e.numLock) text += "+num";
  return text;
}

std::string Hex(std::optional<KeyCode> code) {
  if (!code) return "-";
  char text[8];
  std::snprintf(text, sizeof text, "%04X", *code);
  return text;
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Drains the decoder; the inputs described and joined by blanks.
void Drain(KeyDecoder& decoder, std::string& events, std::string& codes) {
  while (const std::optional<DecodedInput> input = decoder.Next()) {
    if (!events.empty()) events += ' ';
    events += Describe(*input);
    if (!codes.empty()) codes += ' ';
    codes += input->kind == DecodedInput::Kind::Key ? Hex(ToKeyCode(input->event)) : "none";
  }
}

struct Decoded {
  std::string events;
  std::string codes;  // ToKeyCode of each event
};

// What the decoder is told about the terminal.
struct Terminal {
  std::uint8_t erase = 0x7F;
  KeyProtocol protocol = KeyProtocol::Legacy;
  TerminalFamily family = TerminalFamily::Other;
  bool reportDropped = false;
};

// Feeds `bytes` at once (or a byte at a time), drains, lets the Esc timeout
// pass and drains again.
Decoded Decode(std::string_view bytes, bool byteByByte, const Terminal& terminal) {
  KeyDecoder decoder(terminal.erase, terminal.family);
  decoder.SetProtocol(terminal.protocol);
  decoder.ReportDropped(terminal.reportDropped);
  Decoded result;
  if (byteByByte) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      decoder.Feed(Bytes(bytes.substr(i, 1)));
      Drain(decoder, result.events, result.codes);
    }
  } else {
    decoder.Feed(Bytes(bytes));
    Drain(decoder, result.events, result.codes);
  }
  decoder.Elapse(KeyDecoder::EscTimeout);
  Drain(decoder, result.events, result.codes);
  return result;
}

struct Row {
  std::string_view bytes;
  std::string_view events;
  std::string_view codes = {};  // checked when given
};

// Each row decodes to its events and codes, the same when fed byte by byte.
void CheckRows(std::span<const Row> rows, const Terminal& terminal = {}) {
  for (const Row& row : rows) {
    SCOPED_TRACE("with input " + Printable(row.bytes));
    const Decoded whole = Decode(row.bytes, false, terminal);
    EXPECT_EQ(whole.events, row.events);
    if (!row.codes.empty()) {
      EXPECT_EQ(whole.codes, row.codes);
    }
    const Decoded split = Decode(row.bytes, true, terminal);
    EXPECT_EQ(split.events, whole.events) << "fed byte by byte";
  }
}

TEST(KeyDecoder, LegacyBytes) {
  const Row rows[] = {
      {"a", "'a'", "1E61"},
      {"A~ ", "'A' '~' ' '", "1E41 297E 3920"},
      {"\xC3\xA9", "'é'", "0082"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "'中' '😀'", "- -"},
      {"\r", "Enter", "1C0D"},
      {"\t", "Tab", "0F09"},
      {"\x7F", "Backspace", "0E08"},
      {"\b", "C-'h'", "2308"},
      {std::string_view("\0", 1), "C-'2'", "0300"},
      {"\x01\n\x1A", "C-'a' C-'j' C-'z'", "1E01 240A 2C1A"},
      {"\x1C\x1D\x1E\x1F", "C-'\\' C-']' C-'6' C-'-'", "2B1C 1B1D 071E 0C1F"},
      {"\x1B", "Esc", "011B"},
      {"\x1B\x1B", "Esc Esc", "011B 011B"},
      {"\x1B\x1B\x1B", "Esc Esc Esc"},
      {"\x1B"
       "a",
       "A-'a'", "1E00"},
      {"\x1B"
       "A",
       "A-'A'", "1E00"},
      {"\x1B"
       "5",
       "A-'5'", "7C00"},
      {"\x1B"
       "!",
       "A-'!'", "7800"},
      {"\x1B\r", "A-Enter", "-"},
      {"\x1B\x7F", "A-Backspace", "-"},
      {"\x1B\x01", "A-C-'a'", "1E00"},
      {"\x1B\xC3\xA9", "A-'é'", "-"},
      {"\x1B\x1B"
       "a",
       "Esc A-'a'"},
      // ESC ] and ESC P begin no string: they are Alt+] and Alt+Shift+P, and
      // what follows them is typed.
      {"\x1BPa\x1B\\b", "A-'P' 'a' A-'\\' 'b'", "1900 1E61 - 3062"},
      {"\x1B]0;x\x07", "A-']' '0' ';' 'x' C-'g'", "- 0B30 273B 2D78 2207"},
      {"\x1B]\x1B\\", "A-']' A-'\\'", "- -"},
      {"\x1B\x1BP", "Esc A-'P'", "011B 1900"},
      // Sequences cut short by the timeout are the keys their bytes stand for.
      {"\x1BO", "A-'O'", "1800"},
      {"\x1B[", "A-'['", "-"},
      {"\x1B[1;", "A-'[' '1' ';'"},
      {"\x1B\x1BO", "Esc A-'O'"},
      // ... and so are sequences cut short by a byte that cannot continue them.
      {"\x1B[\x1B[A", "A-'[' Up"},
      {"\x1BO\x7F", "A-'O' Backspace"},
      {"\x1B]x\x1B"
       "b",
       "A-']' 'x' A-'b'"},
  };
  CheckRows(rows);
}

TEST(KeyDecoder, EraseCharacterBackspace) {
  const Row rows[] = {
      {"\b", "Backspace", "0E08"},
      {"\x7F", "C-Backspace", "0E7F"},
      {"\x1B\b", "A-Backspace", "-"},
  };
  CheckRows(rows, {.erase = 0x08});
}

TEST(KeyDecoder, CursorEditingAndFunctionKeys) {
  const Row rows[] = {
      // xterm, VT220, tmux: cursor keys in both cursor modes, with modifiers.
      {"\x1B[A\x1B[B\x1B[C\x1B[D", "Up Down Right Left", "4800 5000 4D00 4B00"},
      {"\x1BOA\x1BOB\x1BOC\x1BOD", "Up Down Right Left"},
      {"\x1B[1;5A\x1B[1;5B\x1B[1;5C\x1B[1;5D", "C-Up C-Down C-Right C-Left", "- - 7400 7300"},
      {"\x1B[1;2A\x1B[1;3D\x1B[1;8C", "S-Up A-Left S-A-C-Right", "4800 - -"},
      {"\x1B[1;9A\x1B[1;6A", "M-Up S-C-Up", "4800 -"},
      {"\x1B[H\x1BOH\x1B[1~\x1B[7~\x1B[1;5H", "Home Home Home Home C-Home",
       "4700 4700 4700 4700 7700"},
      {"\x1B[F\x1BOF\x1B[4~\x1B[8~\x1B[1;5F", "End End End End C-End", "4F00 4F00 4F00 4F00 7500"},
      {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", "Insert Delete PgUp PgDn", "5200 5300 4900 5100"},
      {"\x1B[2;5~\x1B[3;2~\x1B[5;5~\x1B[6;5~\x1B[6;3~", "C-Insert S-Delete C-PgUp C-PgDn A-PgDn",
       "- 5300 8400 7600 -"},
      {"\x1B[E\x1BOE\x1B[G", "Keypad5 Keypad5 Keypad5", "- - -"},
      // Keypad 5 without Num Lock: with Shift it types 5, as on a PC (kitty's
      // legacy Shift+keypad 5 is CSI 1;2E).
      {"\x1B[1;2E\x1BO2E\x1B[1;2G\x1B[1;5E\x1B[1;3E",
       "S-Keypad5 S-Keypad5 S-Keypad5 C-Keypad5 A-Keypad5", "4C35 4C35 4C35 - -"},
      // F1-F4 and the Linux console's F1-F5.
      {"\x1BOP\x1BOQ\x1BOR\x1BOS", "F1 F2 F3 F4", "3B00 3C00 3D00 3E00"},
      {"\x1B[1;2P\x1B[1;5Q\x1B[1;3R\x1B[1;2S", "S-F1 C-F2 A-F3 S-F4", "5400 5F00 6A00 5700"},
      {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~", "F1 F2 F3 F4"},
      {"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E", "F1 F2 F3 F4 F5", "3B00 3C00 3D00 3E00 3F00"},
      {"\x1B[15~\x1B[17~\x1B[18~\x1B[19~", "F5 F6 F7 F8", "3F00 4000 4100 4200"},
      {"\x1B[20~\x1B[21~\x1B[23~\x1B[24~", "F9 F10 F11 F12", "4300 4400 - -"},
      {"\x1B[15;2~\x1B[21;5~\x1B[17;3~\x1B[24;5~", "S-F5 C-F10 A-F6 C-F12", "5800 6700 6D00 -"},

      {"\x1B[Z", "S-Tab", "0F00"},
      // The application keypad.
      {"\x1BOM\x1BOj\x1BOk\x1BOm\x1BOo\x1BOX",
       "KeypadEnter KeypadMultiply KeypadPlus KeypadMinus KeypadDivide KeypadEquals",
       "1C0D 372A 4E2B 4A2D 352F -"},
      {"\x1BOp\x1BOq\x1BOw\x1BOu\x1BOn",
       "Keypad0+num Keypad1+num Keypad7+num Keypad5+num "
       "KeypadDecimal+num",
       "5230 4F31 4737 4C35 532E"},
      {"\x1BOr\x1BOs\x1BOt\x1BOv\x1BOx\x1BOy",
       "Keypad2+num Keypad3+num Keypad4+num Keypad6+num "
       "Keypad8+num Keypad9+num",
       "5032 5133 4B34 4D36 4838 4939"},
      // rxvt.
      {"\x1B[2$\x1B[5^\x1B[3@\x1B[7$\x1B[8^", "S-Insert C-PgUp S-C-Delete S-Home C-End",
       "5200 8400 - 4700 7500"},
      {"\x1B[11^\x1B[15$", "C-F1 S-F5", "5E00 5800"},
      {"\x1B[a\x1B[b\x1B[c\x1B[d", "S-Up S-Down S-Right S-Left"},
      {"\x1BOa\x1BOb\x1BOc\x1BOd", "C-Up C-Down C-Right C-Left", "- - 7400 7300"},
      // ESC before any of these is Alt.
      {"\x1B\x1B[A\x1B\x1BOP\x1B\x1B[1;5D\x1B\x1B[5~", "A-Up A-F1 A-C-Left A-PgUp", "- 6800 - -"},
      {"\x1B\x1B\x1B[A", "Esc A-Up"},
  };
  CheckRows(rows);
}

TEST(KeyDecoder, ExtendedKeys) {
  const Row rows[] = {
      // xterm modifyOtherKeys.
      {"\x1B[27;5;97~", "C-'a'", "1E01"},
      {"\x1B[27;6;65~", "S-C-'A'", "1E01"},
      {"\x1B[27;2;33~", "S-'!'", "0221"},
      {"\x1B[27;2;97~\x1B[27;2;49~", "S-'A'/a S-'!'/1", "1E41 0221"},
      {"\x1B[27;5;49~", "C-'1'", "-"},
      {"\x1B[27;3;49~", "A-'1'", "7800"},
      {"\x1B[27;5;9~\x1B[27;2;9~", "C-Tab S-Tab", "- 0F00"},
      {"\x1B[27;5;13~\x1B[27;3;27~\x1B[27;5;127~", "C-Enter A-Esc C-Backspace", "1C0A - 0E7F"},
      {"\x1B[27;5;32~", "C-' '", "3920"},
      // tmux extended keys and xterm's CSI u format.
      {"\x1B[97;5u\x1B[105;5u\x1B[109;5u", "C-'a' C-'i' C-'m'", "1E01 1709 320D"},
      {"\x1B[91;5u\x1B[64;6u", "C-'[' S-C-'@'", "1A1B 0300"},
      {"\x1B[13;3u\x1B[9;5u\x1B[27;5u", "A-Enter C-Tab C-Esc", "- - 011B"},
  };
  CheckRows(rows);
}

TEST(KeyDecoder, KittyKeys) {
  const Row rows[] = {
      {"\x1B[97u\x1B[97;;97u", "'a' 'a'", "1E61 1E61"},
      {"\x1B[97:65;2u\x1B[97:65;2;65u", "S-'A'/a S-'A'/a", "1E41 1E41"},
      {"\x1B[49:33;2;33u\x1B[49:33;6u", "S-'!'/1 S-C-'!'/1", "0221 -"},
      {"\x1B[97;5u\x1B[97:65;6u\x1B[97;7u", "C-'a' S-C-'A'/a A-C-'a'", "1E01 1E01 1E00"},
      // Another layout: Ctrl and Alt go by the US key, typing by the character.
      {"\x1B[1089::99;5u\x1B[1089::99;3u", "C-'с'/c A-'с'/c", "2E03 2E00"},
      {"\x1B[1089::99;;1089u", "'с'/c", "-"},
      {"\x1B[233;;233u\x1B[233:201;2;201u", "'é' S-'É'", "0082 0090"},
      // The text field decides what is typed; several characters arrive in turn.
      {"\x1B[97;65;65u", "'A'/a", "1E41"},
      {"\x1B[97;;97:98u", "'a' 'b'"},
      // Release and modifier keys alone: nothing. Repeat: a press.
      {"\x1B[97;1:3u\x1B[57441;2u\x1B[57441;2:3u\x1B[57448u", ""},
      {"\x1B[97;1:2u\x1B[97;5:2u", "'a' C-'a'"},
      {"\x1B[97;9u\x1B[97;17u\x1B[97;33u", "M-'a' M-'a' M-'a'", "1E61 1E61 1E61"},
      {"\x1B[1;10P\x1B[57399;137u\x1B[57364;10u", "S-M-F1 M-Keypad0+num S-M-OtherFunction",
       "5400 5230 -"},
      // Functional keys.
      {"\x1B[27u\x1B[13u\x1B[9u\x1B[127u", "Esc Enter Tab Backspace", "011B 1C0D 0F09 0E08"},
      {"\x1B[9;2u\x1B[127;5u\x1B[32;5u\x1B[32;3u", "S-Tab C-Backspace C-' ' A-' '",
       "0F00 0E7F 3920 3920"},
      {"\x1B[57362;5u\x1B[57362u\x1B[57361;5u", "C-Pause Pause C-PrintScreen", "0000 - 7200"},
      {"\x1B[57376u\x1B[57363u\x1B[57358u", "OtherFunction OtherFunction OtherFunction", "- - -"},
      // Shift and no shifted code (a terminal that does not report alternate
      // keys): the character Shift types on a US keyboard.
      {"\x1B[97;2u\x1B[49;2u\x1B[47;2u\x1B[39;2u\x1B[32;2u",
       "S-'A'/a S-'!'/1 S-'?'// S-'\"'/' S-' '", "1E41 0221 353F 2822 3920"},
      {"\x1B[97;6u\x1B[97;10u\x1B[65;2u\x1B[233;2u", "S-C-'A'/a S-M-'A'/a S-'A' S-'é'",
       "1E01 1E41 1E41 0082"},
      // The keypad: Num Lock (bit 128) chooses the column.
      {"\x1B[57399;129u\x1B[57399u\x1B[57405;129u\x1B[57409u",
       "Keypad0+num Keypad0 Keypad6+num "
       "KeypadDecimal",
       "5230 5200 4D36 5300"},
      {"\x1B[57403;129u\x1B[57403u\x1B[57427u", "Keypad4+num Keypad4 Keypad5", "4B34 4B00 -"},
      {"\x1B[57410u\x1B[57411;129u\x1B[57412u\x1B[57413u\x1B[57414u\x1B[57415u",
       "KeypadDivide KeypadMultiply+num KeypadMinus KeypadPlus KeypadEnter KeypadEquals",
       "352F 372A 4A2D 4E2B 1C0D -"},
      {"\x1B[57406;133u\x1B[57400;133u\x1B[57404;133u",
       "C-Keypad7+num C-Keypad1+num "
       "C-Keypad5+num",
       "7700 7500 -"},
      // Without Num Lock kitty names the keypad's keys by their grey keys
      // (KP_Left ...): the keypad keys, and Num Lock and Shift decide.
      {"\x1B[57417u\x1B[57418u\x1B[57419u\x1B[57420u\x1B[57421u",
       "Keypad4 Keypad6 Keypad8 Keypad2 Keypad9", "4B00 4D00 4800 5000 4900"},
      {"\x1B[57422u\x1B[57423;5u\x1B[57424u\x1B[57425u\x1B[57426u",
       "Keypad3 C-Keypad7 Keypad1 Keypad0 KeypadDecimal", "5100 7700 4F00 5200 5300"},
      {"\x1B[57423;2u\x1B[57427;2u\x1B[57406;130u\x1B[57403;6u",
       "S-Keypad7 S-Keypad5 S-Keypad7+num S-C-Keypad4", "4737 4C35 4700 7300"},
      {"\x1B[57414;5u\x1B[57414;133u\x1B[57401;5u\x1B[57410;5u\x1B[57413;3u",
       "C-KeypadEnter C-KeypadEnter+num C-Keypad2 C-KeypadDivide A-KeypadPlus", "1C0A 1C0A - - -"},
      // The function-key forms with the event sub-field.
      {"\x1B[1;5:1A\x1B[1;5:2A\x1B[1;5:3A\x1B[5;1:3~\x1B[2;3:1~", "C-Up C-Up A-Insert"},
      {"\x1B[1;1:3P\x1B[13;2~", "S-F3", "5600"},
  };
  CheckRows(rows);
}

TEST(KeyDecoder, KonsoleRxvtAndStSequences) {
  const Row rows[] = {
      // konsole: F1-F4 with a modifier digit after SS3, read as CSI 1 ; m.
      {"\x1BO5P\x1BO3P\x1BO2Q\x1BO6S\x1BO4R", "C-F1 A-F1 S-F2 S-C-F4 S-A-F3",
       "5E00 6800 5500 6100 6A00"},
      {"\x1BO10P\x1BO5A", "S-M-F1 C-Up", "5400 -"},
      // ... cut short, by the timeout or by a byte that is no final byte.
      {"\x1BO5", "A-'O' '5'", "1800 0635"},
      {"\x1BO5\x7F", "A-'O' '5' Backspace"},
      {"\x1BO1234P", "A-'O' '1' '2' '3' '4' 'P'"},
      // st's own editing sequences, sent while the application keypad is off.
      {"\x1B[4h\x1B[P\x1B[4l\x1B[2K", "Insert Delete S-Insert S-Delete", "5200 5300 5200 5300"},
      {"\x1B[L\x1B[M\x1B[2J\x1B[K\x1B[J", "C-Insert C-Delete S-Home S-End C-End",
       "- - 4700 4F00 7500"},
      // Only bare: with parameters these are the usual forms or nothing.
      {"\x1B[1P\x1B[1;2P\x1B[3h\x1B[5K\x1B[1;5M", "F1 S-F1", "3B00 5400"},
  };
  CheckRows(rows);
  // In the kitty protocol a bare CSI P is kitty's F1.
  const Row kitty[] = {{"\x1B[P\x1B[1;5P\x1B[4h", "F1 C-F1 Insert", "3B00 5E00 5200"}};
  CheckRows(kitty, {.protocol = KeyProtocol::Kitty});
}

TEST(KeyDecoder, Ss3KeypadKeysWithAModifier) {
  // With the application keypad on, xterm and VTE put a modifier digit
  // between SS3 and the keypad key's final byte, as konsole does for F1-F4.
  const Row xterm[] = {
      {"\x1BO2o\x1BO5M\x1BO5w\x1BO5v", "S-KeypadDivide C-KeypadEnter C-Keypad7+num C-Keypad6+num",
       "352F 1C0A 7700 7400"},
      {"\x1BO2j\x1BO2k\x1BO2m\x1BO2M\x1BO2X",
       "S-KeypadMultiply S-KeypadPlus S-KeypadMinus S-KeypadEnter S-KeypadEquals",
       "372A 4E2B 4A2D 1C0D -"},
      {"\x1BO5j\x1BO5k\x1BO5m\x1BO5o\x1BO3M\x1BO3o\x1BO5X",
       "C-KeypadMultiply C-KeypadPlus C-KeypadMinus C-KeypadDivide A-KeypadEnter A-KeypadDivide "
       "C-KeypadEquals",
       "- - - - - - -"},
      // Ctrl with a digit key: the Ctrl code of the grey key in its place.
      {"\x1BO5q\x1BO5s\x1BO5t\x1BO5y\x1BO6w",
       "C-Keypad1+num C-Keypad3+num C-Keypad4+num C-Keypad9+num S-C-Keypad7+num",
       "7500 7600 7300 8400 7700"},
      {"\x1BO5p\x1BO5r\x1BO5u\x1BO5x\x1BO5n",
       "C-Keypad0+num C-Keypad2+num C-Keypad5+num C-Keypad8+num C-KeypadDecimal+num", "- - - - -"},
      // Shift with Num Lock on: the grey key; Alt: nothing; Super: ignored.
      {"\x1BO2w\x1BO2u\x1BO2p\x1BO2n\x1BO3w\x1BO9w",
       "S-Keypad7+num S-Keypad5+num S-Keypad0+num S-KeypadDecimal+num A-Keypad7+num M-Keypad7+num",
       "4700 - 5200 5300 - 4737"},
  };
  CheckRows(xterm);
  // st and rxvt send their keypad with Num Lock off as SS3: Shift types the digit.
  const Row numLockOff[] = {
      {"\x1BO2w\x1BO2u\x1BO2n\x1BO5w\x1BO2o\x1BO5M",
       "S-Keypad7 S-Keypad5 S-KeypadDecimal C-Keypad7 S-KeypadDivide C-KeypadEnter",
       "4737 4C35 532E 7700 352F 1C0A"},
  };
  for (const TerminalFamily family : {TerminalFamily::St, TerminalFamily::Rxvt}) {
    CheckRows(numLockOff, {.family = family});
  }
}

TEST(KeyDecoder, Vt220FunctionKeysBeyondF12AreShiftedFunctionKeysOnlyFromRxvt) {
  // Elsewhere they are keys no PC has: VT220's F13-F20, and CSI 29~ is
  // xterm's Menu key.
  const Row others[] = {
      {"\x1B[25~\x1B[26~\x1B[28~\x1B[29~",
       "OtherFunction OtherFunction OtherFunction OtherFunction", "- - - -"},
      {"\x1B[31~\x1B[32~\x1B[33~\x1B[34~",
       "OtherFunction OtherFunction OtherFunction OtherFunction", "- - - -"},
      {"\x1B[29;2~\x1B[29;5~\x1B[29;3~", "S-OtherFunction C-OtherFunction A-OtherFunction",
       "- - -"},
      {"\x1B[25$\x1B[34^\x1B[28@", "S-OtherFunction C-OtherFunction S-C-OtherFunction", "- - -"},
  };
  CheckRows(others);
  CheckRows(others, {.family = TerminalFamily::St});
  // rxvt: its suffixes add Shift ($), Ctrl (^) and Ctrl+Shift (@) as usual.
  const Row rxvt[] = {
      {"\x1B[25~\x1B[26~\x1B[28~\x1B[29~", "S-F3 S-F4 S-F5 S-F6", "5600 5700 5800 5900"},
      {"\x1B[31~\x1B[32~\x1B[33~\x1B[34~", "S-F7 S-F8 S-F9 S-F10", "5A00 5B00 5C00 5D00"},
      {"\x1B[25$\x1B[25^\x1B[34@\x1B[28;5~", "S-F3 S-C-F3 S-C-F10 S-C-F5", "5600 6000 6700 6200"},
  };
  CheckRows(rxvt, {.family = TerminalFamily::Rxvt});
}

TEST(KeyDecoder, KeypadSs3DependsOnTheTerminal) {
  // xterm (its Num Lock mode off) sends SS3 p ... y for the digits with Num
  // Lock on; st and rxvt for their keypad with Num Lock off.
  const std::string_view keypad = "\x1BOw\x1BOu\x1BOn\x1BOp\x1BOt\x1BOM\x1BOk";
  const Row xterm[] = {{keypad,
                        "Keypad7+num Keypad5+num KeypadDecimal+num Keypad0+num Keypad4+num "
                        "KeypadEnter KeypadPlus",
                        "4737 4C35 532E 5230 4B34 1C0D 4E2B"}};
  CheckRows(xterm);
  const Row st[] = {{keypad, "Keypad7 Keypad5 KeypadDecimal Keypad0 Keypad4 KeypadEnter KeypadPlus",
                     "4700 - 5300 5200 4B00 1C0D 4E2B"}};
  CheckRows(st, {.family = TerminalFamily::St});
  CheckRows(st, {.family = TerminalFamily::Rxvt});
}

TEST(KeyDecoder, TerminalFamilyIsToldByTerm) {
  const struct {
    std::string_view term;
    TerminalFamily family;
  } terminals[] = {
      {"xterm-256color", TerminalFamily::Other},
      {"xterm", TerminalFamily::Other},
      {"st-256color", TerminalFamily::St},
      {"st", TerminalFamily::St},
      {"stterm-256color", TerminalFamily::St},
      {"rxvt-unicode-256color", TerminalFamily::Rxvt},
      {"rxvt", TerminalFamily::Rxvt},
      {"screen-256color", TerminalFamily::Other},
      {"linux", TerminalFamily::Other},
      {"stx", TerminalFamily::Other},
      {"", TerminalFamily::Other},
  };
  for (const auto& t : terminals) {
    EXPECT_EQ(TerminalFamilyOf(t.term), t.family) << "TERM=" << t.term;
    EXPECT_EQ(KeypadSs3OfTerminal(t.term), t.family) << "TERM=" << t.term;
  }
}

TEST(KeyDecoder, ConfirmedModifyOtherKeysMakesBackspaceCtrlBackspace) {
  // xterm then sends Ctrl+H as CSI 27;5;104~, and 08h is its Ctrl+Backspace.
  const Row confirmed[] = {
      {"\b\x7F\x1B[27;5;104~\x1B\b", "C-Backspace Backspace C-'h' A-C-Backspace",
       "0E7F 0E08 2308 -"},
  };
  CheckRows(confirmed, {.protocol = KeyProtocol::ModifyOtherKeys});
  // Where 08h is the erase character it stays Backspace.
  const Row erase[] = {{"\b\x7F", "Backspace C-Backspace", "0E08 0E7F"}};
  CheckRows(erase, {.erase = 0x08, .protocol = KeyProtocol::ModifyOtherKeys});
}

TEST(KeyDecoder, AltKeypadEntryEndsWithAltsRelease) {
  // kitty with event types: Alt pressed (57443, left Alt; 57449, right Alt),
  // keypad digits with Alt (bit 2) and Num Lock (bit 128) or without, Alt
  // released (:3).
  constexpr std::string_view AltDown = "\x1B[57443;3u";
  constexpr std::string_view AltUp = "\x1B[57443;3:3u";
  const std::string six = "\x1B[57405;131u";   // keypad 6, Num Lock on
  const std::string five = "\x1B[57404;131u";  // keypad 5
  const std::string zero = "\x1B[57399;131u";
  const std::string one = "\x1B[57400;131u";
  const std::string three = "\x1B[57402;131u";
  const std::string two = "\x1B[57401;131u";
  const std::string sixOff = "\x1B[57418;3u";   // keypad 6 without Num Lock (KP_Right)
  const std::string fiveOff = "\x1B[57427;3u";  // keypad 5 without Num Lock (KP_Begin)
  const std::string a = std::string(AltDown) + "\x1B[97;3u";
  const std::string rows[][3] = {
      {std::string(AltDown) + six + five + std::string(AltUp),
       "A-Keypad6+num A-Keypad5+num AltKeypadEntry(65)", "- - 0041"},
      {std::string(AltDown) + one + three + zero + std::string(AltUp),
       "A-Keypad1+num A-Keypad3+num A-Keypad0+num AltKeypadEntry(130)", "- - - 0082"},
      {std::string(AltDown) + sixOff + fiveOff + "\x1B[57449;3:3u",
       "A-Keypad6 A-Keypad5 AltKeypadEntry(65)", "- - 0041"},
      // 0 and 256 report nothing; the number is taken modulo 256.
      {std::string(AltDown) + zero + std::string(AltUp), "A-Keypad0+num AltKeypadEntry(0)", "- -"},
      {std::string(AltDown) + two + five + six + std::string(AltUp),
       "A-Keypad2+num A-Keypad5+num A-Keypad6+num AltKeypadEntry(0)", "- - - -"},
      {std::string(AltDown) + three + two + one + std::string(AltUp),
       "A-Keypad3+num A-Keypad2+num A-Keypad1+num AltKeypadEntry(65)", "- - - 0041"},
      // Another key interrupts the entry: its number is lost, the key counts,
      // and the digits after it begin a new number.
      {a.substr(0, AltDown.size()) + six + "\x1B[97;3u" + five + std::string(AltUp),
       "A-Keypad6+num A-'a' A-Keypad5+num AltKeypadEntry(5)", "- 1E00 - 0005"},
      {std::string(AltDown) + six + "\x1B[97;3u" + std::string(AltUp), "A-Keypad6+num A-'a'",
       "- 1E00"},
      // A repeat is one more press; releases of the digits and a modifier
      // pressed meanwhile change nothing.
      {std::string(AltDown) + six + "\x1B[57405;131:2u\x1B[57405;131:3u\x1B[57441;4u" +
           std::string(AltUp),
       "A-Keypad6+num A-Keypad6+num AltKeypadEntry(66)", "- - 0042"},
      // Alt alone, and Alt with other keys: no entry.
      {std::string(AltDown) + std::string(AltUp) + "\x1B[97u", "'a'", "1E61"},
      // Legacy terminals report no release: Alt with a keypad digit gives nothing.
      {"\x1B\x1BOv\x1B\x1BOu", "A-Keypad6+num A-Keypad5+num", "- -"},
  };
  for (const auto& row : rows) {
    CheckRows(std::array{Row{row[0], row[1], row[2]}}, {.protocol = KeyProtocol::Kitty});
  }
}

TEST(KeyDecoder, AltKeypadEntryIsForgottenByReset) {
  std::string events, codes;
  KeyDecoder decoder;
  decoder.SetProtocol(KeyProtocol::Kitty);
  decoder.Feed(Bytes("\x1B[57443;3u\x1B[57405;131u"));
  Drain(decoder, events, codes);
  decoder.Reset(0x7F);
  EXPECT_EQ(decoder.Protocol(), KeyProtocol::Legacy);
  decoder.Feed(Bytes("\x1B[57404;131u\x1B[57443;3:3u"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "A-Keypad6+num A-Keypad5+num AltKeypadEntry(5)");
}

TEST(KeyDecoder, ReportsWhatItDropsOnRequest) {
  // For a reader that shows what the terminal sends: unknown sequences and
  // lone modifiers are handed out too; releases and paste brackets stay silent.
  const Row rows[] = {
      {"\x1B[99;9z\x1B[57441;2ua\x1B[97;1:3u\xFF", "Dropped S-Modifier 'a' Dropped",
       "none - 1E61 none"},
      {"\x1B[200~x\x01y\x1B[201~", "'x' Dropped 'y'"},
  };
  CheckRows(rows, {.reportDropped = true});
}

TEST(KeyDecoder, LastBytesAreTheBytesOfEachInput) {
  KeyDecoder decoder;
  decoder.ReportDropped(true);
  decoder.Feed(Bytes("a\x1B[A\x1B[97;;98:99u\x1B[9z\xC3\xA9\x1B[?1u"));
  const char* const expected[] = {"a",       "\x1B[A",   "\x1B[97;;98:99u", "",
                                  "\x1B[9z", "\xC3\xA9", "\x1B[?1u"};
  for (const char* bytes : expected) {
    SCOPED_TRACE(Printable(bytes));
    ASSERT_TRUE(decoder.Next());
    const std::span<const std::uint8_t> last = decoder.LastBytes();
    EXPECT_EQ(Printable(std::string(last.begin(), last.end())), Printable(bytes));
  }
  EXPECT_EQ(decoder.Next(), std::nullopt);
  // An Esc cut short by the timeout.
  decoder.Feed(Bytes("\x1B"));
  EXPECT_EQ(decoder.Next(), std::nullopt);
  decoder.Elapse(KeyDecoder::EscTimeout);
  ASSERT_TRUE(decoder.Next());
  EXPECT_EQ(decoder.LastBytes().size(), 1u);
}

TEST(KeyDecoder, RepliesWhenever) {
  const Row rows[] = {
      {"\x1B[?1u", "KittyFlagsReply=1"},
      {"\x1B[?62;22c", "DeviceAttributesReply"},
      {"a\x1B[?29ub\x1B[?1;2c\x1B[A", "'a' KittyFlagsReply=29 'b' DeviceAttributesReply Up"},
      {"\x1B\x1B[?0u", "Esc KittyFlagsReply=0"},
      // xterm's answer to the modifyOtherKeys query; other resources are no reply.
      {"\x1B[>4;2m\x1B[>4m\x1B[>4;0ma\x1B[>1;2m",
       "ModifyOtherKeysReply=2 ModifyOtherKeysReply=0 "
       "ModifyOtherKeysReply=0 'a'"},
      // Inside a paste too.
      {"\x1B[200~\x1B[?1u\x1B[201~", "KittyFlagsReply=1"},
      {"\x1B[200~x\x1B[?1uy\x1B[?62;22cz\x1B[>4;2m\x1B[201~a",
       "'x' KittyFlagsReply=1 'y' DeviceAttributesReply 'z' ModifyOtherKeysReply=2 'a'"},
  };
  CheckRows(rows);
}

// An Esc typed just before a reply to the start-up queries (the second device
// attributes reply, say, which follows the modifyOtherKeys answer) is an Esc,
// and the reply a reply, however the bytes are split into reads: the
// terminal's own bytes a little apart, the Esc's alone any time before them.
TEST(KeyDecoder, EscTypedJustBeforeAReplyIsKept) {
  const struct {
    std::string_view esc;    // what the user typed
    std::string_view reply;  // what the terminal answered just after
    std::string_view events;
  } cases[] = {
      {"\x1B", "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c", "Esc DeviceAttributesReply"},
      {"\x1B", "\x1B[>4;2m\x1B[?1;2c", "Esc ModifyOtherKeysReply=2 DeviceAttributesReply"},
      {"\x1B\x1B", "\x1B[?1;2c", "Esc Esc DeviceAttributesReply"},
      {"\x1B\x1B\x1B", "\x1B[?1;2c", "Esc Esc Esc DeviceAttributesReply"},
      {"\x1B", "\x1B[?0u\x1B[?62c", "Esc KittyFlagsReply=0 DeviceAttributesReply"},
  };
  const milliseconds justBeforeTheTimeout = KeyDecoder::EscTimeout - milliseconds(1);
  for (const auto& c : cases) {
    for (const KeyProtocol protocol :
         {KeyProtocol::Legacy, KeyProtocol::ModifyOtherKeys, KeyProtocol::Kitty}) {
      for (const milliseconds escGap :
           {milliseconds(0), justBeforeTheTimeout, KeyDecoder::EscTimeout, milliseconds(500)}) {
        for (std::size_t cut = 0; cut < c.reply.size(); ++cut) {
          SCOPED_TRACE(Printable(std::string(c.esc)) + " then " + Printable(std::string(c.reply)) +
                       " cut after " + std::to_string(cut) + " bytes, " +
                       std::to_string(escGap.count()) + " ms apart, protocol " +
                       std::to_string(static_cast<int>(protocol)));
          for (const bool reportDropped : {false, true}) {
            KeyDecoder decoder;
            decoder.SetProtocol(protocol);
            decoder.ReportDropped(reportDropped);
            std::string events, codes;
            decoder.Feed(Bytes(c.esc));
            Drain(decoder, events, codes);
            decoder.Elapse(escGap);
            Drain(decoder, events, codes);
            decoder.Feed(Bytes(c.reply.substr(0, cut)));
            Drain(decoder, events, codes);
            decoder.Elapse(justBeforeTheTimeout);
            Drain(decoder, events, codes);
            decoder.Feed(Bytes(c.reply.substr(cut)));
            Drain(decoder, events, codes);
            decoder.Elapse(KeyDecoder::EscTimeout);
            Drain(decoder, events, codes);
            EXPECT_EQ(events, c.events);
          }
        }
      }
    }
  }
}

TEST(KeyDecoder, BracketedPaste) {
  const Row rows[] = {
      {"\x1B[200~Ab 1!\x1B[201~", "'A' 'b' ' ' '1' '!'", "1E41 3062 3920 0231 0221"},
      {"\x1B[200~a\r\nb\nc\rd\r\r\n\n\x1B[201~",
       "'a' Enter 'b' Enter 'c' Enter 'd' Enter Enter Enter"},
      {"\x1B[200~\t\x01\x7F\b\x1B\xC3\xA9\x1B[201~", "Tab 'é'"},
      // Inside a paste ESC starts no Alt combination and no key: escape
      // sequences are dropped whole (ESC, intermediate bytes, a final byte;
      // SS3 and its byte; CSI up to its final byte or the byte that cuts it
      // short).
      {"\x1B[200~1\x1B"
       "a2\x1B[A3\x1B\x1B[20x4\x1BOP5\x1B(B6\x1B[1;2$7\x1B[27u8\x1B[1\r9\x1B\x1B[201~",
       "'1' '2' '3' '4' '5' '6' '7' '8' Enter '9'"},
      {"\x1B[200~x\x1B[200~y\x1B[201~\x1B"
       "a",
       "'x' 'y' A-'a'"},
      {"\x1B[201~\r", "Enter"},
      {"\x1B[200~x\x1B[201", "'x'"},  // the bracket waits for its last byte
  };
  CheckRows(rows);
}

TEST(KeyDecoder, PasteClosesAfterAPauseInItsBracket) {
  std::string events, codes;
  KeyDecoder decoder;
  decoder.Feed(Bytes("\x1B[200~x\x1B[20"));
  Drain(decoder, events, codes);
  EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
  decoder.Elapse(milliseconds(1000));
  Drain(decoder, events, codes);
  decoder.Feed(Bytes("1~\x1B[A"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "'x' Up");
}

TEST(KeyDecoder, UnknownSequencesAndGarbageDroppedWhole) {
  const Row dropped[] = {
      {"\x1B[?1049ha", "'a'"},
      {"\x1B[1;2;3;4Ha", "'a'"},
      {"\x1B[>1;10;0ca", "'a'"},
      {"\x1B[999~\x1B[2;5;7~\x1B[1;5X\x1BOza", "'a'"},
      {"\x1B[1 qa\x1B[?1;2$ya", "'a' 'a'"},
      // '$' ends rxvt's Shift forms only after one number: elsewhere it is an
      // intermediate byte (a mode report, CSI 2;1$y).
      {"\x1B[2;1$ya\x1B[$xa\x1B[1;5$Aa\x1B[2:1$~a", "'a' 'a' 'a' 'a'"},
      {"\x1B[1:2:3:4Aa\x1B[99999999999ua", "'a' 'a'"},
      {"\x1B[[Za", "'a'"},
      // SS3 with a modifier has the SS3 keys only.
      {"\x1BO5~\x1BO2Za\x1BO5Ga", "'a' 'a'"},
      // Malformed UTF-8.
      {"\xC0\xAF\xED\xA0\x80\xF5\x80\xBF\xFF"
       "a",
       "'a'"},
      {"\xE2\x82"
       "a\xF0\x9F\x98"
       "b",
       "'a' 'b'"},
      {"\xC2\x85"
       "a",
       "'a'"},           // a C1 control
      {"\xE2\x82", ""},  // cut short by the timeout
      // ... after ESC too: the ESC goes with them, no Esc and no Alt.
      {"\x1B\x80"
       "a\x1B\xC3"
       "b\x1B\xC2\x85"
       "c",
       "'a' 'b' 'c'"},
      {"\x1B\xC3", ""},
      {"\x1B\xF0\x9F\x98", ""},
  };
  CheckRows(dropped);

  // An overlong sequence is dropped up to its end without being held.
  const std::string longCsi = "\x1B[" + std::string(5000, '1') + "A" + "x";
  const std::string longPrivate = "\x1B[?" + std::string(5000, ';') + "$y" + "x";
  const Row overlong[] = {{longCsi, "'x'"}, {longPrivate, "'x'"}};
  CheckRows(overlong);
}

TEST(KeyDecoder, EscTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
  decoder.Feed(Bytes("\x1B"));
  EXPECT_EQ(decoder.Next(), std::nullopt);
  EXPECT_EQ(decoder.TimeToWait(), milliseconds(50));
  decoder.Elapse(milliseconds(49));
  EXPECT_EQ(decoder.Next(), std::nullopt);
  EXPECT_EQ(decoder.TimeToWait(), milliseconds(1));
  decoder.Elapse(milliseconds(1));
  const auto esc = decoder.Next();
  ASSERT_TRUE(esc);
  EXPECT_EQ(Describe(*esc), "Esc");
  EXPECT_EQ(decoder.Next(), std::nullopt);
  EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
}

TEST(KeyDecoder, TimeoutCountsFromTheLastByte) {
  std::string events, codes;
  KeyDecoder decoder;
  decoder.Feed(Bytes("\x1B"));
  Drain(decoder, events, codes);
  decoder.Elapse(milliseconds(40));
  decoder.Feed(Bytes("["));
  decoder.Elapse(milliseconds(40));
  Drain(decoder, events, codes);
  EXPECT_EQ(decoder.TimeToWait(), milliseconds(10));
  decoder.Feed(Bytes("A"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "Up");

  // A timeout that passed before the next bytes are read still parts them.
  events.clear();
  decoder.Feed(Bytes("\x1B"));
  decoder.Elapse(milliseconds(60));
  decoder.Feed(Bytes("x"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "Esc 'x'");
}

TEST(KeyDecoder, EscEndingAFeedWaitsLikeAnyPartialSequence) {
  // With the kitty protocol active too: Esc then arrives as CSI 27 u, and a
  // lone ESC is only the start of a sequence split across reads.
  std::string events, codes;
  KeyDecoder decoder;
  decoder.Feed(Bytes("a\x1B"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "'a'");
  EXPECT_EQ(decoder.TimeToWait(), milliseconds(50));
  decoder.Feed(Bytes("[A"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "'a' Up");

  events.clear();
  decoder.Feed(
      Bytes("\x1B[27u\x1B"
            "b\x1B\x1B"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "Esc A-'b'");
  decoder.Feed(Bytes("[B"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "Esc A-'b' A-Down");

  // Inside a paste an ESC at the end of a Feed may begin the closing bracket.
  events.clear();
  decoder.Feed(Bytes("\x1B[200~x\x1B"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "'x'");
  EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
  decoder.Feed(Bytes("[201~\x1B[27u"));
  Drain(decoder, events, codes);
  EXPECT_EQ(events, "'x' Esc");
}

TEST(KeyDecoder, PartialSequenceHeldUntilComplete) {
  KeyDecoder decoder;
  const std::string_view sequence = "\x1B[1;5A";
  for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
    decoder.Feed(Bytes(sequence.substr(i, 1)));
    EXPECT_EQ(decoder.Next(), std::nullopt) << "after byte " << i;
    EXPECT_EQ(decoder.TimeToWait(), milliseconds(50));
  }
  decoder.Feed(Bytes(sequence.substr(sequence.size() - 1)));
  const auto up = decoder.Next();
  ASSERT_TRUE(up);
  EXPECT_EQ(Describe(*up), "C-Up");
  EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
}

TEST(KeyDecoder, ResetForgetsWhatIsHeld) {
  const std::string_view held[] = {
      "\x1B[200~a\x1B[20",  // an open paste, in its closing bracket
      "\x1B[1;5",           // a sequence half read
      "\x1B[97;;98:99u",    // a kitty report typing two characters
  };
  for (const std::string_view bytes : held) {
    SCOPED_TRACE("with input " + Printable(bytes));
    std::string events, codes;
    KeyDecoder decoder;
    decoder.Feed(Bytes(bytes));
    decoder.Next();  // the first input, if any: the rest stays held
    decoder.Reset(0x08);
    EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
    decoder.Feed(Bytes("\x1B[A\x08\x7F"));
    Drain(decoder, events, codes);
    EXPECT_EQ(events, "Up Backspace C-Backspace");
  }
}

TEST(KeyDecoder, LongPaste) {
  // 1 MiB of pasted lines.
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 !@#$%^&*()\r\n";
  std::string paste = "\x1B[200~";
  while (paste.size() < (1u << 20)) paste += line;
  const std::size_t lines = (paste.size() - 6) / line.size();
  paste += "\x1B[201~\x1B[A";

  // In chunks as a terminal reads them, and in one piece.
  for (const std::size_t chunk : {std::size_t{4093}, paste.size()}) {
    SCOPED_TRACE("in chunks of " + std::to_string(chunk));
    const auto start = std::chrono::steady_clock::now();
    KeyDecoder decoder;
    std::size_t characters = 0, enters = 0, others = 0;
    for (std::size_t at = 0; at < paste.size(); at += chunk) {
      decoder.Feed(Bytes(std::string_view(paste).substr(at, chunk)));
      while (const auto input = decoder.Next()) {
        if (input->event.key == Key::Character) {
          ++characters;
        } else if (input->event.key == Key::Enter) {
          ++enters;
        } else {
          ++others;
        }
      }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(characters, lines * (line.size() - 2));
    EXPECT_EQ(enters, lines);
    EXPECT_EQ(others, 1u);  // the Up after the paste
    EXPECT_EQ(decoder.TimeToWait(), std::nullopt);
    // An optimized build takes some 20 ms; this bound only catches a decoder
    // that slows down with the amount held (a sanitizer build is far slower).
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(took).count(), 10000);
  }
}

}  // namespace
}  // namespace keyseq::test
