// Turns the bytes a terminal sends into key events. A pure part: bytes and the
// passing of time go in, events come out; no file descriptor, no clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace keyseq {

// The keys a terminal can report. Character stands for every key that types a
// character (KeyEvent::text says which).
enum class Key : std::uint8_t {
  Character,
  Enter,
  Tab,
  Backspace,
  Esc,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Insert,
  Delete,
  Begin,  // keypad 5 without Num Lock
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  OtherFunction,  // F13 and beyond, Menu and other keys no PC reports
  PrintScreen,
  Pause,
  Modifier,  // a modifier key pressed alone
  Keypad0,
  Keypad1,
  Keypad2,
  Keypad3,
  Keypad4,
  Keypad5,
  Keypad6,
  Keypad7,
  Keypad8,
  Keypad9,
  KeypadDecimal,
  KeypadDivide,
  KeypadMultiply,
  KeypadMinus,
  KeypadPlus,
  KeypadEnter,
  KeypadEquals,
};
inline constexpr std::size_t KeyCount = static_cast<std::size_t>(Key::KeypadEquals) + 1;

namespace mods {
inline constexpr std::uint8_t Shift = 1;
inline constexpr std::uint8_t Alt = 2;
inline constexpr std::uint8_t Ctrl = 4;
inline constexpr std::uint8_t Super = 8;  // Super, Hyper or Meta: never reported
}  // namespace mods

struct KeyEvent {
  Key key = Key::Character;
  char32_t text = 0;           // the character the key types, 0 when none
  char32_t base = 0;           // the key's place on a US keyboard when known (kitty), else 0
  std::uint8_t modifiers = 0;  // mods:: bits
  bool numLock = false;        // keypad keys: Num Lock on
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// What the decoder hands out: a key, or one of the terminal's replies to the
// start-up query.
struct DecodedInput {
  enum class Kind : std::uint8_t { Key, KittyFlagsReply, DeviceAttributesReply };
  Kind kind = Kind::Key;
  KeyEvent event{};
};

class KeyDecoder {
 public:
  // `eraseChar` is the terminal's erase character (termios VERASE).
  explicit KeyDecoder(std::uint8_t eraseChar = 0x7F);

  // Appends input bytes; complete sequences become available through Next().
  void Feed(std::span<const std::uint8_t> bytes);

  // Tells the decoder that `elapsed` passed since the last Feed or Elapse with
  // no further input; an incomplete sequence older than the Esc timeout is then
  // decoded as the keys its bytes stand for.
  void Elapse(std::chrono::milliseconds elapsed);

  // The next decoded input, if any.
  std::optional<DecodedInput> Next();

  // How long the caller may wait for more input before calling Elapse, or
  // nullopt when nothing incomplete is held (wait as long as it takes).
  std::optional<std::chrono::milliseconds> TimeToWait() const;

  // Set once the kitty keyboard protocol is active: a lone ESC then is the Esc
  // key at once, with no timeout.
  void SetKittyActive(bool active);

  static constexpr std::chrono::milliseconds EscTimeout{50};

 private:
  // Implementation state (fixed-size buffers) goes here.
};

}  // namespace keyseq
