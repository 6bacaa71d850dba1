// Maps a key event to the KeyCode the PC keyboard service (INT 16h, function
// 00h, US layout) would report.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key_code.hpp"
#include "console/key_decoder.hpp"

namespace keyseq {

// The KeyCode for `event`, or nullopt when the PC service would not report it.
//
// How an event is read (the decoder produces events in this form):
// - Key::Character: `text` is the character the key types with Shift applied
//   ('A' for Shift+A, '!' for Shift+1). With neither Ctrl nor Alt held, the
//   character alone decides: ASCII through the US keyboard's table, anything
//   else through code page 437 with scan 00, or nothing. With Ctrl or Alt held,
//   the key is `base` when set (its place on a US keyboard), else `text`, and
//   its row and the modifier column decide, Alt over Ctrl over Shift:
//   {Character, text 'a', Ctrl} is 1E01 (the legacy byte 01h decodes to it).
// - Keypad digit and full-stop keys give their character with the keypad's
//   scan code when exactly one of `numLock` and Shift is on and neither Ctrl
//   nor Alt is held; otherwise they are the grey key of the same place
//   (keypad 7 is Home, keypad 5 is nothing).
// - Key::AltKeypadEntry gives its number as the ASCII code with scan 00, or
//   nothing for 0.
// - mods::Super (Super, Hyper or Meta) is ignored: the PC never sees it.
std::optional<KeyCode> ToKeyCode(const KeyEvent& event);

// True when `code` is one ToKeyCode can give for some event: a cell of the
// PC key table, a keypad character, or any ASCII code but 00 with scan 00
// (Alt+keypad entry, and code page 437 characters off the US keyboard).
bool IsReportedKeyCode(KeyCode code);

// The character Shift types with the US keyboard's key that types `c` without
// it ('a' gives 'A', '1' gives '!', ' ' gives ' '), from the key table above;
// nullopt when no key types `c` unshifted ('A', '!', 'é').
std::optional<char32_t> ShiftedOnUsKeyboard(char32_t c);

// The scan code of the letter key `letter` ('A'..'Z' or 'a'..'z') on the PC
// keyboard, from the key table above; nullopt for anything else.
std::optional<std::uint8_t> ScanCodeOfLetter(char letter);

}  // namespace keyseq
