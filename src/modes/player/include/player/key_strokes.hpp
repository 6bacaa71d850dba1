// The key presses that make the PC BIOS keyboard service (INT 16h, function
// 00h) report a key code, derived from the console's key table: for each code
// the simplest combination of a key and Shift, Ctrl or Alt that gives it.
// Keys are named by their QEMU "qcode" names (US layout).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/key_code.hpp"

namespace keyseq {

// How a code is typed.
struct KeyStrokes {
  enum class Kind : std::uint8_t {
    Chord,      // hold `modifiers`, press `key`, release them all
    AltKeypad,  // hold Alt, type `number` in decimal on the keypad, release Alt
  };
  Kind kind = Kind::Chord;
  std::uint8_t modifiers = 0;  // Chord: mods::Shift, mods::Ctrl, mods::Alt bits
  std::string_view key;        // Chord: the key's qcode
  std::uint8_t number = 0;     // AltKeypad: 1..255, the code's ASCII code

  friend bool operator==(const KeyStrokes&, const KeyStrokes&) = default;
};

// The simplest key presses that make function 00h report `code` when the
// guest's Num Lock is `numLock` and its Caps Lock is off, or nullopt when no
// key gives that code. "Simplest" is the fewest modifiers, then plain before
// Shift before Ctrl before Alt, then the first key in the keyboard's order
// (typing keys, function keys, grey keys, keypad): 4700 is the grey Home key.
// A code with scan code 00 and a non-zero ASCII code is Alt+keypad entry of
// that ASCII code; 0000 is Ctrl+Break.
std::optional<KeyStrokes> StrokesFor(KeyCode code, bool numLock);

// The qcode of a modifier: "shift", "ctrl" or "alt" for mods::Shift,
// mods::Ctrl, mods::Alt.
std::string_view ModifierQcode(std::uint8_t modifier);

// The qcode of the keypad's digit key `digit` (0..9): "kp_0".."kp_9".
std::string_view KeypadDigitQcode(int digit);

}  // namespace keyseq
