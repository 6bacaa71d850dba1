#include "console/key_codes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace keyseq::test {
namespace {

constexpr int No = -1;  // not reported

std::string Hex(std::optional<KeyCode> code) {
  if (!code) return "not reported";
  char text[8];
  std::snprintf(text, sizeof text, "%04X", *code);
  return text;
}

std::optional<KeyCode> Expected(int code) {
  if (code == No) return std::nullopt;
  return static_cast<KeyCode>(code);
}

KeyEvent Press(Key key, std::uint8_t modifiers = 0) { return {.key = key, .modifiers = modifiers}; }

KeyEvent Typed(char32_t c, std::uint8_t modifiers = 0) {
  return {.key = Key::Character, .text = c, .modifiers = modifiers};
}

// A row of the PC key table: the key and its code in each modifier column.
struct TableRow {
  const char* name;
  int plain, shift, ctrl, alt;
};

// Checks every column of `row` for the events `make(modifiers)` builds, and
// that Alt goes over Ctrl and Ctrl over Shift, and that Super (Hyper, Meta) is
// ignored: the PC never sees it.
template <typename Make>
void CheckRow(const TableRow& row, Make make) {
  SCOPED_TRACE(row.name);
  using namespace mods;
  const struct {
    std::uint8_t modifiers;
    int code;
  } cases[] = {
      {0, row.plain},           {Shift, row.shift},
      {Ctrl, row.ctrl},         {Alt, row.alt},
      {Ctrl | Shift, row.ctrl}, {Alt | Ctrl, row.alt},
      {Alt | Shift, row.alt},   {Alt | Ctrl | Shift, row.alt},
      {Super, row.plain},       {Shift | Super, row.shift},
      {Ctrl | Super, row.ctrl}, {Alt | Super, row.alt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("modifiers " + std::to_string(c.modifiers));
    EXPECT_EQ(Hex(ToKeyCode(make(c.modifiers))), Hex(Expected(c.code)));
  }
}

TEST(KeyCodes, LettersFollowTheKeyboardsRows) {
  // The letter keys in the order of the PC keyboard's rows, each row's scan
  // codes counting up from its first key's. Each letter's codes follow from
  // its scan code: the lower-case letter plain, the upper-case one with Shift,
  // the control code with Ctrl, ASCII 00 with Alt.
  const struct {
    std::string_view letters;
    std::uint8_t firstScan;
  } keyboardRows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
  int letters = 0;
  for (const auto& keyboardRow : keyboardRows) {
    for (std::size_t i = 0; i < keyboardRow.letters.size(); ++i) {
      const char upper = keyboardRow.letters[i];
      const char lower = static_cast<char>(upper - 'A' + 'a');
      const int scan = (keyboardRow.firstScan + static_cast<int>(i)) << 8;
      const std::string name(1, upper);
      SCOPED_TRACE(name);
      EXPECT_EQ(ScanCodeOfLetter(upper), scan >> 8);
      EXPECT_EQ(ScanCodeOfLetter(lower), scan >> 8);
      const TableRow row = {name.c_str(), scan | lower, scan | upper, scan | (upper - 'A' + 1),
                            scan};
      // The event carries the character Shift gives, as the decoder reports it.
      CheckRow(row, [&](std::uint8_t m) {
        return Typed(static_cast<unsigned char>(m & mods::Shift ? upper : lower), m);
      });
      // Caps Lock, or a terminal that reports no Shift: the character decides.
      EXPECT_EQ(Hex(ToKeyCode(Typed(static_cast<unsigned char>(upper)))), Hex(Expected(row.shift)));
      EXPECT_EQ(ShiftedOnUsKeyboard(static_cast<unsigned char>(lower)),
                static_cast<char32_t>(upper));
      EXPECT_EQ(ShiftedOnUsKeyboard(static_cast<unsigned char>(upper)), std::nullopt);
      ++letters;
    }
  }
  EXPECT_EQ(letters, 26);
  for (const char other : {'@', '[', '`', '{', '1', ' ', '\0'}) {
    EXPECT_EQ(ScanCodeOfLetter(other), std::nullopt) << static_cast<int>(other);
  }
}

TEST(KeyCodes, DigitsAndPunctuation) {
  // name: the unshifted and the shifted character.
  const TableRow rows[] = {
      {"1!", 0x0231, 0x0221, No, 0x7800},     {"2@", 0x0332, 0x0340, 0x0300, 0x7900},
      {"3#", 0x0433, 0x0423, No, 0x7A00},     {"4$", 0x0534, 0x0524, No, 0x7B00},
      {"5%", 0x0635, 0x0625, No, 0x7C00},     {"6^", 0x0736, 0x075E, 0x071E, 0x7D00},
      {"7&", 0x0837, 0x0826, No, 0x7E00},     {"8*", 0x0938, 0x092A, No, 0x7F00},
      {"9(", 0x0A39, 0x0A28, No, 0x8000},     {"0)", 0x0B30, 0x0B29, No, 0x8100},
      {"-_", 0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, {"=+", 0x0D3D, 0x0D2B, No, 0x8300},
      {"[{", 0x1A5B, 0x1A7B, 0x1A1B, No},     {"]}", 0x1B5D, 0x1B7D, 0x1B1D, No},
      {";:", 0x273B, 0x273A, No, No},         {"'\"", 0x2827, 0x2822, No, No},
      {"`~", 0x2960, 0x297E, No, No},         {"\\|", 0x2B5C, 0x2B7C, 0x2B1C, No},
      {",<", 0x332C, 0x333C, No, No},         {".>", 0x342E, 0x343E, No, No},
      {"/?", 0x352F, 0x353F, No, No},         {"  ", 0x3920, 0x3920, 0x3920, 0x3920},
  };
  for (const TableRow& row : rows) {
    const char32_t unshifted = static_cast<unsigned char>(row.name[0]);
    const char32_t shifted = static_cast<unsigned char>(row.name[1]);
    CheckRow(row, [&](std::uint8_t m) { return Typed(m & mods::Shift ? shifted : unshifted, m); });
    // A shifted character typed with Ctrl or Alt is the same key: Alt+! is Alt+1.
    EXPECT_EQ(Hex(ToKeyCode(Typed(shifted, mods::Alt))), Hex(Expected(row.alt))) << row.name;
    EXPECT_EQ(Hex(ToKeyCode(Typed(shifted, mods::Ctrl))), Hex(Expected(row.ctrl))) << row.name;
    // Shift on the key that types the unshifted character types the other.
    EXPECT_EQ(ShiftedOnUsKeyboard(unshifted), shifted) << row.name;
    if (shifted != unshifted) {
      EXPECT_EQ(ShiftedOnUsKeyboard(shifted), std::nullopt) << row.name;
    }
  }
  for (const char32_t c : {U'é', U'\t', U'\0', char32_t{0x7F}, char32_t{0x161}}) {
    EXPECT_EQ(ShiftedOnUsKeyboard(c), std::nullopt) << static_cast<std::uint32_t>(c);
  }
}

TEST(KeyCodes, NamedKeys) {
  struct KeyTableRow {
    Key key;
    TableRow row;
  };
  const KeyTableRow rows[] = {
      {Key::Backspace, {"Backspace", 0x0E08, 0x0E08, 0x0E7F, No}},
      {Key::Tab, {"Tab", 0x0F09, 0x0F00, No, No}},
      {Key::Enter, {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, No}},
      {Key::Esc, {"Esc", 0x011B, 0x011B, 0x011B, No}},
      {Key::F1, {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800}},
      {Key::F2, {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900}},
      {Key::F3, {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00}},
      {Key::F4, {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00}},
      {Key::F5, {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00}},
      {Key::F6, {"F6", 0x4000, 0x5900, 0x6300, 0x6D00}},
      {Key::F7, {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00}},
      {Key::F8, {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00}},
      {Key::F9, {"F9", 0x4300, 0x5C00, 0x6600, 0x7000}},
      {Key::F10, {"F10", 0x4400, 0x5D00, 0x6700, 0x7100}},
      {Key::F11, {"F11", No, No, No, No}},
      {Key::F12, {"F12", No, No, No, No}},
      {Key::Home, {"Home", 0x4700, 0x4700, 0x7700, No}},
      {Key::Up, {"Up", 0x4800, 0x4800, No, No}},
      {Key::PgUp, {"PgUp", 0x4900, 0x4900, 0x8400, No}},
      {Key::Left, {"Left", 0x4B00, 0x4B00, 0x7300, No}},
      {Key::Right, {"Right", 0x4D00, 0x4D00, 0x7400, No}},
      {Key::End, {"End", 0x4F00, 0x4F00, 0x7500, No}},
      {Key::Down, {"Down", 0x5000, 0x5000, No, No}},
      {Key::PgDn, {"PgDn", 0x5100, 0x5100, 0x7600, No}},
      {Key::Insert, {"Insert", 0x5200, 0x5200, No, No}},
      {Key::Delete, {"Delete", 0x5300, 0x5300, No, No}},
      {Key::Begin, {"Begin", No, No, No, No}},
      {Key::PrintScreen, {"PrintScreen", No, No, 0x7200, No}},
      {Key::Pause, {"Pause", No, No, 0x0000, No}},
      {Key::OtherFunction, {"OtherFunction", No, No, No, No}},
      {Key::Modifier, {"Modifier", No, No, No, No}},
      {Key::KeypadEquals, {"keypad =", No, No, No, No}},
  };
  for (const KeyTableRow& row : rows) {
    CheckRow(row.row, [&](std::uint8_t m) { return Press(row.key, m); });
  }
}

TEST(KeyCodes, Keypad) {
  // `character`: exactly one of Num Lock and Shift on; `grey`: neither or
  // both. Ctrl gives the same in either Num Lock state, Alt nothing.
  struct KeypadRow {
    Key key;
    const char* name;
    int character, grey;
    int ctrl;
  };
  const KeypadRow rows[] = {
      {Key::Keypad7, "7", 0x4737, 0x4700, 0x7700},
      {Key::Keypad8, "8", 0x4838, 0x4800, No},
      {Key::Keypad9, "9", 0x4939, 0x4900, 0x8400},
      {Key::Keypad4, "4", 0x4B34, 0x4B00, 0x7300},
      {Key::Keypad5, "5", 0x4C35, No, No},
      {Key::Keypad6, "6", 0x4D36, 0x4D00, 0x7400},
      {Key::Keypad1, "1", 0x4F31, 0x4F00, 0x7500},
      {Key::Keypad2, "2", 0x5032, 0x5000, No},
      {Key::Keypad3, "3", 0x5133, 0x5100, 0x7600},
      {Key::Keypad0, "0", 0x5230, 0x5200, No},
      {Key::KeypadDecimal, ".", 0x532E, 0x5300, No},
      {Key::KeypadMultiply, "*", 0x372A, 0x372A, No},
      {Key::KeypadMinus, "-", 0x4A2D, 0x4A2D, No},
      {Key::KeypadPlus, "+", 0x4E2B, 0x4E2B, No},
      {Key::KeypadDivide, "/", 0x352F, 0x352F, No},
      {Key::KeypadEnter, "Enter", 0x1C0D, 0x1C0D, 0x1C0A},
  };
  for (const KeypadRow& row : rows) {
    SCOPED_TRACE(std::string("keypad ") + row.name);
    for (const bool numLock : {true, false}) {
      SCOPED_TRACE(numLock ? "Num Lock on" : "Num Lock off");
      KeyEvent event = Press(row.key);
      event.numLock = numLock;
      const struct {
        std::uint8_t modifiers;
        int code;
      } cases[] = {
          {0, numLock ? row.character : row.grey},
          {mods::Shift, numLock ? row.grey : row.character},
          {mods::Ctrl, row.ctrl},
          {mods::Ctrl | mods::Shift, row.ctrl},
          {mods::Alt, No},
          {mods::Alt | mods::Shift, No},
          {mods::Super, numLock ? row.character : row.grey},
          {mods::Super | mods::Shift, numLock ? row.grey : row.character},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE("modifiers " + std::to_string(c.modifiers));
        event.modifiers = c.modifiers;
        EXPECT_EQ(Hex(ToKeyCode(event)), Hex(Expected(c.code)));
      }
    }
  }
}

TEST(KeyCodes, AltKeypadEntryGivesItsNumberWithScanZero) {
  const struct {
    char32_t number;  // as the decoder hands it out: modulo 256
    int code;
  } rows[] = {{65, 0x0041}, {130, 0x0082}, {1, 0x0001}, {255, 0x00FF}, {0, No}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.number));
    const KeyEvent entry{.key = Key::AltKeypadEntry, .text = row.number};
    EXPECT_EQ(Hex(ToKeyCode(entry)), Hex(Expected(row.code)));
    if (row.code != No) {
      EXPECT_TRUE(IsReportedKeyCode(static_cast<KeyCode>(row.code)));
    }
  }
}

TEST(KeyCodes, CharactersOffTheUsKeyboard) {
  const struct {
    char32_t c;
    std::uint8_t modifiers;
    int code;
  } rows[] = {
      {U'é', 0, 0x0082},
      {U'£', 0, 0x009C},
      {U'ß', 0, 0x00E1},
      {U'É', mods::Shift, 0x0090},
      {U'☺', 0, 0x0001},
      {U'⌂', 0, 0x007F},
      {U'€', 0, No},
      {U'中', 0, No},
      {U'é', mods::Ctrl, No},
      {U'é', mods::Alt, No},
      {U'é', mods::Super, 0x0082},
      {0x07, 0, No},
      {0x7F, 0, No},
      {0, 0, No},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<std::uint32_t>(row.c));
    EXPECT_EQ(Hex(ToKeyCode(Typed(row.c, row.modifiers))), Hex(Expected(row.code)));
  }
}

TEST(KeyCodes, CtrlAndAltUseTheUsKeyOfAnotherLayout) {
  // Cyrillic es sits where C is: Ctrl+C and Alt+C work on that layout too.
  KeyEvent event = Typed(U'с', mods::Ctrl);
  event.base = 'c';
  EXPECT_EQ(Hex(ToKeyCode(event)), "2E03");
  event.modifiers = mods::Alt;
  EXPECT_EQ(Hex(ToKeyCode(event)), "2E00");
  // Typed without Ctrl or Alt it is the character itself, not in code page 437.
  event.modifiers = 0;
  EXPECT_EQ(Hex(ToKeyCode(event)), "not reported");
}

TEST(KeyCodes, ReportedCodesAreTheTablesCodes) {
  for (const KeyCode code :
       {0x1E61, 0x0221, 0x0000, 0x7200, 0x4C35, 0x0082, 0x3920, 0x0E7F, 0x0041, 0x0020}) {
    EXPECT_TRUE(IsReportedKeyCode(code)) << Hex(code);
  }
  for (const KeyCode code : {0x1E02, 0x8500, 0x4C00, 0xFFFF, 0x011C, 0x0100, 0x3900}) {
    EXPECT_FALSE(IsReportedKeyCode(code)) << Hex(code);
  }
}

}  // namespace
}  // namespace keyseq::test
