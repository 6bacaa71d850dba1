// The key sequences terminals send, as tables: the canonical spellings of the
// cursor, editing and function keys, rxvt's suffixes, the keys reported by
// their Unicode code, and the legacy control bytes. Part of the key decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/key_decoder.hpp"

namespace keyseq::key_decoding {

// Every CSI and SS3 key sequence is first collapsed to its canonical spelling:
// the introducer ('[' for CSI, 'O' for SS3), then for the numbered forms the
// number and '~', else the final byte. The modifier parameter ("1;m" or
// "n;m") and rxvt's $ ^ @ suffixes are taken off first and become modifiers:
// "ESC [ 1 ; 5 A" is "[A" with Ctrl, rxvt's "ESC [ 5 ^" is "[5~" with Ctrl.
struct SequenceRow {
  std::string_view spelling;
  Key key;
  std::uint8_t modifiers = 0;
  // A keypad digit or full-stop key that comes with Num Lock on from the
  // terminals that send it so (see TerminalFamily).
  bool numLock = false;
  // The one family whose terminals send the spelling for this key; every
  // family when unset.
  std::optional<TerminalFamily> family = std::nullopt;
};

// The row of a canonical spelling sent by a terminal of `family`, or nullptr
// when no key has it.
const SequenceRow* LookUpSequence(std::string_view canonical, TerminalFamily family);

// The row of one of st's own editing-key sequences, spelled whole with its
// parameter ("[2K" for CSI 2 K), or nullptr.
const SequenceRow* LookUpStSequence(std::string_view whole);

// The modifiers that rxvt's replacement for '~' adds ('~' itself adds none),
// or nullopt when `final` is not one of them.
std::optional<std::uint8_t> SuffixModifiers(std::uint8_t final);

// The key whose Unicode code is `code` (kitty's functional keys, and the codes
// of CSI 27;m;k~ and CSI k;m u): Key::Character for a typable character,
// nullopt for a control character or what is no character at all.
std::optional<Key> KeyForCode(std::uint32_t code);

// Whether `code` is kitty's code of an Alt key (left or right).
bool IsAltKeyCode(std::uint32_t code);

// The key of a legacy control byte 00h-1Fh, before the erase character is
// considered.
KeyEvent ControlKey(std::uint8_t byte);

bool IsKeypad(Key key);

// The digit of a keypad digit key, or nullopt for any other key.
std::optional<std::uint8_t> KeypadDigit(Key key);

}  // namespace keyseq::key_decoding
