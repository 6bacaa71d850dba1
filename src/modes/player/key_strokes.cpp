#include "player/key_strokes.hpp"

#include <array>
#include <cstddef>

#include "console/key_codes.hpp"
#include "console/key_decoder.hpp"

namespace keyseq {
namespace {

// A key of the PC keyboard as QEMU names it, and the key event it is to the
// console's key table. Typing keys also say what they type on a US keyboard
// without Shift; what they type with it, and which codes those give, is the
// key table's business.
struct QemuKey {
  std::string_view qcode;
  Key key;
  char plain = 0;
  bool keypad = false;  // Num Lock changes what the key gives
};

// In the order of preference between keys that give the same code: the grey
// keys come before the keypad, Enter and / before their keypad twins.
constexpr QemuKey QemuKeys[] = {
    // The letters.
    {"a", Key::Character, 'a'},
    {"b", Key::Character, 'b'},
    {"c", Key::Character, 'c'},
    {"d", Key::Character, 'd'},
    {"e", Key::Character, 'e'},
    {"f", Key::Character, 'f'},
    {"g", Key::Character, 'g'},
    {"h", Key::Character, 'h'},
    {"i", Key::Character, 'i'},
    {"j", Key::Character, 'j'},
    {"k", Key::Character, 'k'},
    {"l", Key::Character, 'l'},
    {"m", Key::Character, 'm'},
    {"n", Key::Character, 'n'},
    {"o", Key::Character, 'o'},
    {"p", Key::Character, 'p'},
    {"q", Key::Character, 'q'},
    {"r", Key::Character, 'r'},
    {"s", Key::Character, 's'},
    {"t", Key::Character, 't'},
    {"u", Key::Character, 'u'},
    {"v", Key::Character, 'v'},
    {"w", Key::Character, 'w'},
    {"x", Key::Character, 'x'},
    {"y", Key::Character, 'y'},
    {"z", Key::Character, 'z'},
    // The digit row and the punctuation keys.
    {"1", Key::Character, '1'},
    {"2", Key::Character, '2'},
    {"3", Key::Character, '3'},
    {"4", Key::Character, '4'},
    {"5", Key::Character, '5'},
    {"6", Key::Character, '6'},
    {"7", Key::Character, '7'},
    {"8", Key::Character, '8'},
    {"9", Key::Character, '9'},
    {"0", Key::Character, '0'},
    {"minus", Key::Character, '-'},
    {"equal", Key::Character, '='},
    {"bracket_left", Key::Character, '['},
    {"bracket_right", Key::Character, ']'},
    {"semicolon", Key::Character, ';'},
    {"apostrophe", Key::Character, '\''},
    {"grave_accent", Key::Character, '`'},
    {"backslash", Key::Character, '\\'},
    {"comma", Key::Character, ','},
    {"dot", Key::Character, '.'},
    {"slash", Key::Character, '/'},
    {"spc", Key::Character, ' '},
    // The other typing keys.
    {"backspace", Key::Backspace},
    {"tab", Key::Tab},
    {"ret", Key::Enter},
    {"esc", Key::Esc},
    // The function keys.
    {"f1", Key::F1},
    {"f2", Key::F2},
    {"f3", Key::F3},
    {"f4", Key::F4},
    {"f5", Key::F5},
    {"f6", Key::F6},
    {"f7", Key::F7},
    {"f8", Key::F8},
    {"f9", Key::F9},
    {"f10", Key::F10},
    {"f11", Key::F11},
    {"f12", Key::F12},
    // The grey keys.
    {"home", Key::Home},
    {"up", Key::Up},
    {"pgup", Key::PgUp},
    {"left", Key::Left},
    {"right", Key::Right},
    {"end", Key::End},
    {"down", Key::Down},
    {"pgdn", Key::PgDn},
    {"insert", Key::Insert},
    {"delete", Key::Delete},
    // The keypad.
    {"kp_0", Key::Keypad0, 0, true},
    {"kp_1", Key::Keypad1, 0, true},
    {"kp_2", Key::Keypad2, 0, true},
    {"kp_3", Key::Keypad3, 0, true},
    {"kp_4", Key::Keypad4, 0, true},
    {"kp_5", Key::Keypad5, 0, true},
    {"kp_6", Key::Keypad6, 0, true},
    {"kp_7", Key::Keypad7, 0, true},
    {"kp_8", Key::Keypad8, 0, true},
    {"kp_9", Key::Keypad9, 0, true},
    {"kp_decimal", Key::KeypadDecimal, 0, true},
    {"kp_divide", Key::KeypadDivide, 0, true},
    {"kp_multiply", Key::KeypadMultiply, 0, true},
    {"kp_subtract", Key::KeypadMinus, 0, true},
    {"kp_add", Key::KeypadPlus, 0, true},
    {"kp_enter", Key::KeypadEnter, 0, true},
    // Print Screen, and Pause, which is Break with Ctrl.
    {"print", Key::PrintScreen},
    {"pause", Key::Pause},
};
constexpr std::size_t QemuKeyCount = std::size(QemuKeys);
static_assert(QemuKeyCount < 0xFF);

// The modifier sets in the order of preference: fewer first, then plain,
// Shift, Ctrl, Alt.
constexpr std::uint8_t ModifierSets[] = {
    0,
    mods::Shift,
    mods::Ctrl,
    mods::Alt,
    mods::Shift | mods::Ctrl,
    mods::Shift | mods::Alt,
    mods::Ctrl | mods::Alt,
    mods::Shift | mods::Ctrl | mods::Alt,
};

// The key event a press of `key` with `modifiers` is, Caps Lock off.
KeyEvent EventOf(const QemuKey& key, std::uint8_t modifiers, bool numLock) {
  KeyEvent event;
  event.key = key.key;
  event.modifiers = modifiers;
  if (key.key == Key::Character) {
    const auto plain = static_cast<unsigned char>(key.plain);
    event.text = (modifiers & mods::Shift) ? ShiftedOnUsKeyboard(plain).value() : plain;
    event.base = static_cast<unsigned char>(key.plain);
  }
  event.numLock = key.keypad && numLock;
  return event;
}

// For every code, the simplest chord that gives it: an index into QemuKeys
// and a modifier set, or NoKey.
struct Chord {
  std::uint8_t key;
  std::uint8_t modifiers;
};
constexpr std::uint8_t NoKey = 0xFF;
using ChordTable = std::array<Chord, 0x10000>;

ChordTable MakeChordTable(bool numLock) {
  ChordTable table;
  table.fill(Chord{NoKey, 0});
  for (const std::uint8_t modifiers : ModifierSets) {
    for (std::size_t k = 0; k < QemuKeyCount; ++k) {
      const std::optional<KeyCode> code = ToKeyCode(EventOf(QemuKeys[k], modifiers, numLock));
      if (code && table[*code].key == NoKey) {
        table[*code] = Chord{static_cast<std::uint8_t>(k), modifiers};
      }
    }
  }
  return table;
}

// Each table is made on first use.
const ChordTable& ChordsFor(bool numLock) {
  if (numLock) {
    static const ChordTable withNumLock = MakeChordTable(true);
    return withNumLock;
  }
  static const ChordTable withoutNumLock = MakeChordTable(false);
  return withoutNumLock;
}

constexpr Key KeypadDigitKeys[] = {Key::Keypad0, Key::Keypad1, Key::Keypad2, Key::Keypad3,
                                   Key::Keypad4, Key::Keypad5, Key::Keypad6, Key::Keypad7,
                                   Key::Keypad8, Key::Keypad9};

}  // namespace

std::optional<KeyStrokes> StrokesFor(KeyCode code, bool numLock) {
  const Chord chord = ChordsFor(numLock)[code];
  if (chord.key != NoKey) {
    return KeyStrokes{KeyStrokes::Kind::Chord, chord.modifiers, QemuKeys[chord.key].qcode, 0};
  }
  const auto ascii = static_cast<std::uint8_t>(code & 0xFF);
  if ((code >> 8) == 0 && ascii != 0) {
    return KeyStrokes{KeyStrokes::Kind::AltKeypad, mods::Alt, {}, ascii};
  }
  return std::nullopt;
}

std::string_view ModifierQcode(std::uint8_t modifier) {
  switch (modifier) {
    case mods::Shift:
      return "shift";
    case mods::Ctrl:
      return "ctrl";
    case mods::Alt:
      return "alt";
    default:
      return {};
  }
}

std::string_view KeypadDigitQcode(int digit) {
  const Key wanted = KeypadDigitKeys[static_cast<std::size_t>(digit)];
  for (const QemuKey& key : QemuKeys) {
    if (key.key == wanted) return key.qcode;
  }
  return {};
}

}  // namespace keyseq
