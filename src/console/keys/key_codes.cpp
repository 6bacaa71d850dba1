#include "console/key_codes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/cp437.hpp"

namespace keyseq {
namespace {

// A cell of the PC key table: a code, or "not reported" (No).
using CodeCell = std::optional<KeyCode>;
constexpr CodeCell No = std::nullopt;

// One key's codes in the four modifier columns.
struct Row {
  CodeCell plain, shift, ctrl, alt;
};

// Alt goes over Ctrl and Ctrl over Shift, for every key.
CodeCell Column(const Row& row, std::uint8_t modifiers) {
  if (modifiers & mods::Alt) return row.alt;
  if (modifiers & mods::Ctrl) return row.ctrl;
  if (modifiers & mods::Shift) return row.shift;
  return row.plain;
}

// The keys that type characters, found by the two characters they type.
struct TypingKey {
  char unshifted;
  char shifted;
  Row codes;
};

constexpr TypingKey TypingKeys[] = {
    // Letters: Ctrl gives the control code, Alt the scan code alone.
    {'a', 'A', {0x1E61, 0x1E41, 0x1E01, 0x1E00}},
    {'b', 'B', {0x3062, 0x3042, 0x3002, 0x3000}},
    {'c', 'C', {0x2E63, 0x2E43, 0x2E03, 0x2E00}},
    {'d', 'D', {0x2064, 0x2044, 0x2004, 0x2000}},
    {'e', 'E', {0x1265, 0x1245, 0x1205, 0x1200}},
    {'f', 'F', {0x2166, 0x2146, 0x2106, 0x2100}},
    {'g', 'G', {0x2267, 0x2247, 0x2207, 0x2200}},
    {'h', 'H', {0x2368, 0x2348, 0x2308, 0x2300}},
    {'i', 'I', {0x1769, 0x1749, 0x1709, 0x1700}},
    {'j', 'J', {0x246A, 0x244A, 0x240A, 0x2400}},
    {'k', 'K', {0x256B, 0x254B, 0x250B, 0x2500}},
    {'l', 'L', {0x266C, 0x264C, 0x260C, 0x2600}},
    {'m', 'M', {0x326D, 0x324D, 0x320D, 0x3200}},
    {'n', 'N', {0x316E, 0x314E, 0x310E, 0x3100}},
    {'o', 'O', {0x186F, 0x184F, 0x180F, 0x1800}},
    {'p', 'P', {0x1970, 0x1950, 0x1910, 0x1900}},
    {'q', 'Q', {0x1071, 0x1051, 0x1011, 0x1000}},
    {'r', 'R', {0x1372, 0x1352, 0x1312, 0x1300}},
    {'s', 'S', {0x1F73, 0x1F53, 0x1F13, 0x1F00}},
    {'t', 'T', {0x1474, 0x1454, 0x1414, 0x1400}},
    {'u', 'U', {0x1675, 0x1655, 0x1615, 0x1600}},
    {'v', 'V', {0x2F76, 0x2F56, 0x2F16, 0x2F00}},
    {'w', 'W', {0x1177, 0x1157, 0x1117, 0x1100}},
    {'x', 'X', {0x2D78, 0x2D58, 0x2D18, 0x2D00}},
    {'y', 'Y', {0x1579, 0x1559, 0x1519, 0x1500}},
    {'z', 'Z', {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00}},
    // The digit row.
    {'1', '!', {0x0231, 0x0221, No, 0x7800}},
    {'2', '@', {0x0332, 0x0340, 0x0300, 0x7900}},
    {'3', '#', {0x0433, 0x0423, No, 0x7A00}},
    {'4', '$', {0x0534, 0x0524, No, 0x7B00}},
    {'5', '%', {0x0635, 0x0625, No, 0x7C00}},
    {'6', '^', {0x0736, 0x075E, 0x071E, 0x7D00}},
    {'7', '&', {0x0837, 0x0826, No, 0x7E00}},
    {'8', '*', {0x0938, 0x092A, No, 0x7F00}},
    {'9', '(', {0x0A39, 0x0A28, No, 0x8000}},
    {'0', ')', {0x0B30, 0x0B29, No, 0x8100}},
    {'-', '_', {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}},
    {'=', '+', {0x0D3D, 0x0D2B, No, 0x8300}},
    // Punctuation.
    {'[', '{', {0x1A5B, 0x1A7B, 0x1A1B, No}},
    {']', '}', {0x1B5D, 0x1B7D, 0x1B1D, No}},
    {';', ':', {0x273B, 0x273A, No, No}},
    {'\'', '"', {0x2827, 0x2822, No, No}},
    {'`', '~', {0x2960, 0x297E, No, No}},
    {'\\', '|', {0x2B5C, 0x2B7C, 0x2B1C, No}},
    {',', '<', {0x332C, 0x333C, No, No}},
    {'.', '>', {0x342E, 0x343E, No, No}},
    {'/', '?', {0x352F, 0x353F, No, No}},
    {' ', ' ', {0x3920, 0x3920, 0x3920, 0x3920}},
};

// The other keys, found by their Key. A key missing here (F11, F12, Begin,
// OtherFunction, Modifier, keypad =) is never reported.
struct KeyRow {
  Key key;
  Row codes;
};

constexpr Row EnterRow = {0x1C0D, 0x1C0D, 0x1C0A, No};

constexpr KeyRow KeyRows[] = {
    {Key::Backspace, {0x0E08, 0x0E08, 0x0E7F, No}},
    {Key::Tab, {0x0F09, 0x0F00, No, No}},
    {Key::Enter, EnterRow},
    {Key::Esc, {0x011B, 0x011B, 0x011B, No}},
    // Function keys.
    {Key::F1, {0x3B00, 0x5400, 0x5E00, 0x6800}},
    {Key::F2, {0x3C00, 0x5500, 0x5F00, 0x6900}},
    {Key::F3, {0x3D00, 0x5600, 0x6000, 0x6A00}},
    {Key::F4, {0x3E00, 0x5700, 0x6100, 0x6B00}},
    {Key::F5, {0x3F00, 0x5800, 0x6200, 0x6C00}},
    {Key::F6, {0x4000, 0x5900, 0x6300, 0x6D00}},
    {Key::F7, {0x4100, 0x5A00, 0x6400, 0x6E00}},
    {Key::F8, {0x4200, 0x5B00, 0x6500, 0x6F00}},
    {Key::F9, {0x4300, 0x5C00, 0x6600, 0x7000}},
    {Key::F10, {0x4400, 0x5D00, 0x6700, 0x7100}},
    // The grey keys: Shift does not change them, Alt is never reported.
    {Key::Home, {0x4700, 0x4700, 0x7700, No}},
    {Key::Up, {0x4800, 0x4800, No, No}},
    {Key::PgUp, {0x4900, 0x4900, 0x8400, No}},
    {Key::Left, {0x4B00, 0x4B00, 0x7300, No}},
    {Key::Right, {0x4D00, 0x4D00, 0x7400, No}},
    {Key::End, {0x4F00, 0x4F00, 0x7500, No}},
    {Key::Down, {0x5000, 0x5000, No, No}},
    {Key::PgDn, {0x5100, 0x5100, 0x7600, No}},
    {Key::Insert, {0x5200, 0x5200, No, No}},
    {Key::Delete, {0x5300, 0x5300, No, No}},
    // The keypad's operator keys give their character whatever the Num Lock
    // state; keypad Enter and / fold onto the standard Enter and /.
    {Key::KeypadMultiply, {0x372A, 0x372A, No, No}},
    {Key::KeypadMinus, {0x4A2D, 0x4A2D, No, No}},
    {Key::KeypadPlus, {0x4E2B, 0x4E2B, No, No}},
    {Key::KeypadDivide, {0x352F, 0x352F, No, No}},
    {Key::KeypadEnter, EnterRow},
    // Ctrl+Break is Ctrl+Pause on a terminal keyboard.
    {Key::PrintScreen, {No, No, 0x7200, No}},
    {Key::Pause, {No, No, 0x0000, No}},
};

// The keypad's digit and full-stop keys: their character with the keypad's
// scan code when exactly one of Num Lock and Shift is on (and neither Ctrl nor
// Alt is held), else the grey key in their place, with its Ctrl codes (Ctrl
// with keypad 7, 1, 9, 3, 4, 6) and nothing with Alt.
struct KeypadDigit {
  Key key;
  KeyCode withNumLock;
  Key grey;
};

constexpr KeypadDigit KeypadDigits[] = {
    {Key::Keypad7, 0x4737, Key::Home},         {Key::Keypad8, 0x4838, Key::Up},
    {Key::Keypad9, 0x4939, Key::PgUp},         {Key::Keypad4, 0x4B34, Key::Left},
    {Key::Keypad5, 0x4C35, Key::Begin},        {Key::Keypad6, 0x4D36, Key::Right},
    {Key::Keypad1, 0x4F31, Key::End},          {Key::Keypad2, 0x5032, Key::Down},
    {Key::Keypad3, 0x5133, Key::PgDn},         {Key::Keypad0, 0x5230, Key::Insert},
    {Key::KeypadDecimal, 0x532E, Key::Delete},
};

constexpr std::size_t Index(Key key) { return static_cast<std::size_t>(key); }

constexpr auto MakeRowOfKey() {
  std::array<Row, KeyKindCount> rows{};  // every cell "not reported"
  for (const KeyRow& row : KeyRows) rows[Index(row.key)] = row.codes;
  return rows;
}
constexpr auto RowOfKey = MakeRowOfKey();

constexpr int NoTypingKey = -1;
constexpr auto MakeTypingKeyOfChar() {
  std::array<int, 128> index{};
  index.fill(NoTypingKey);
  for (std::size_t i = 0; i < std::size(TypingKeys); ++i) {
    index[static_cast<unsigned char>(TypingKeys[i].unshifted)] = static_cast<int>(i);
    index[static_cast<unsigned char>(TypingKeys[i].shifted)] = static_cast<int>(i);
  }
  return index;
}
constexpr auto TypingKeyOfChar = MakeTypingKeyOfChar();

const TypingKey* TypingKeyFor(char32_t c) {
  if (c >= TypingKeyOfChar.size() || TypingKeyOfChar[c] == NoTypingKey) return nullptr;
  return &TypingKeys[static_cast<std::size_t>(TypingKeyOfChar[c])];
}

const KeypadDigit* KeypadDigitFor(Key key) {
  for (const KeypadDigit& digit : KeypadDigits) {
    if (digit.key == key) return &digit;
  }
  return nullptr;
}

constexpr std::uint8_t ShiftCtrlAlt = mods::Shift | mods::Ctrl | mods::Alt;

CodeCell CharacterCode(const KeyEvent& event) {
  if ((event.modifiers & (mods::Ctrl | mods::Alt)) == 0) {
    if (event.text < 0x80) {
      const TypingKey* key = TypingKeyFor(event.text);
      if (key == nullptr) return No;  // a control character is no typed character
      return static_cast<char32_t>(key->unshifted) == event.text ? key->codes.plain
                                                                 : key->codes.shift;
    }
    const auto cp437 = Cp437FromUnicode(event.text);
    if (!cp437) return No;
    return KeyCode{*cp437};
  }
  const TypingKey* key = TypingKeyFor(event.base != 0 ? event.base : event.text);
  if (key == nullptr) return No;
  return Column(key->codes, event.modifiers);
}

}  // namespace

std::optional<KeyCode> ToKeyCode(const KeyEvent& pressed) {
  // The PC never sees Super, Hyper or Meta: the key is what it is without them.
  KeyEvent event = pressed;
  event.modifiers &= ShiftCtrlAlt;
  if (event.key == Key::Character) return CharacterCode(event);
  if (event.key == Key::AltKeypadEntry) {
    // The number modulo 256 as the ASCII code, scan 00; a 0 reports nothing.
    const auto ascii = static_cast<std::uint8_t>(event.text);
    if (ascii == 0) return No;
    return KeyCode{ascii};
  }
  if (const KeypadDigit* digit = KeypadDigitFor(event.key)) {
    const bool shift = (event.modifiers & mods::Shift) != 0;
    const bool ctrlOrAlt = (event.modifiers & (mods::Ctrl | mods::Alt)) != 0;
    if (event.numLock != shift && !ctrlOrAlt) return digit->withNumLock;
    return Column(RowOfKey[Index(digit->grey)], event.modifiers);
  }
  return Column(RowOfKey[Index(event.key)], event.modifiers);
}

std::optional<char32_t> ShiftedOnUsKeyboard(char32_t c) {
  const TypingKey* key = TypingKeyFor(c);
  if (key == nullptr || static_cast<unsigned char>(key->unshifted) != c) return std::nullopt;
  return static_cast<unsigned char>(key->shifted);
}

std::optional<std::uint8_t> ScanCodeOfLetter(char letter) {
  const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  if (!isLetter) return std::nullopt;
  const TypingKey* key = TypingKeyFor(static_cast<unsigned char>(letter));
  return static_cast<std::uint8_t>(*key->codes.plain >> 8);
}

bool IsReportedKeyCode(KeyCode code) {
  static const auto reported = [] {
    std::array<bool, 0x10000> set{};
    const auto add = [&](const Row& row) {
      for (const CodeCell& cell : {row.plain, row.shift, row.ctrl, row.alt}) {
        if (cell) set[*cell] = true;
      }
    };
    for (const TypingKey& key : TypingKeys) add(key.codes);
    for (const KeyRow& key : KeyRows) add(key.codes);
    for (const KeypadDigit& digit : KeypadDigits) set[digit.withNumLock] = true;
    // Alt+keypad entry (and the characters off the US keyboard, their code
    // page 437 code): every ASCII code but 00 with scan 00.
    for (int code = 1; code < 0x100; ++code) set[code] = true;
    return set;
  }();
  return reported[code];
}

}  // namespace keyseq
