// Turns the bytes a terminal sends into key events. A pure part: bytes and the
// passing of time go in, events come out; no file descriptor, no clock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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
inline constexpr std::size_t KeyKindCount = static_cast<std::size_t>(Key::KeypadEquals) + 1;

namespace mods {
inline constexpr std::uint8_t Shift = 1;
inline constexpr std::uint8_t Alt = 2;
inline constexpr std::uint8_t Ctrl = 4;
inline constexpr std::uint8_t Super = 8;  // Super, Hyper or Meta: never reported
}  // namespace mods

// A key press. How each kind of key is told:
// - Key::Character: `text` is the character typed, with Shift applied ('A',
//   '!'); with Ctrl or Alt held it is the character the key would type without
//   them. Legacy bytes cannot tell Shift, so their events carry it only in the
//   character: the byte 01h is {Character, 'a', Ctrl}, "ESC A" is
//   {Character, 'A', Alt}. kitty reports set `base` to the key's ASCII code
//   (`code`, or the US-layout `base` when `code` is not ASCII).
// - Every other key: `text` and `base` are 0. `numLock` is set only for keypad
//   keys, when Num Lock is on (or the terminal sent the keypad's digit).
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
  friend bool operator==(const DecodedInput&, const DecodedInput&) = default;
};

// Decodes every dialect at all times: legacy bytes, xterm/VT220/Linux console/
// rxvt/tmux sequences, modifyOtherKeys, the kitty keyboard protocol, the
// replies to the start-up query and bracketed paste. Unknown complete
// sequences and malformed UTF-8 are dropped whole; a sequence cut short (by
// the Esc timeout, or by a byte that cannot continue it) stands for the keys
// its bytes stand for ("ESC [" alone is Alt+[).
//
// Use: Feed what was read, take Next() until it gives nullopt, then wait for
// input at most TimeToWait() and report the time waited with Elapse().
class KeyDecoder {
 public:
  // `eraseChar` is the terminal's erase character (termios VERASE); 00h, which
  // means none, counts as 7Fh.
  explicit KeyDecoder(std::uint8_t eraseChar = 0x7F);

  // Forgets all input held (a sequence half read, an open paste, characters of
  // a kitty report not yet handed out) and takes
  // `eraseChar` as the erase character from now on: the decoder is as new.
  // For a terminal taken again after a stop, which discarded the unread input.
  void Reset(std::uint8_t eraseChar);

  // Appends input bytes; complete sequences become available through Next().
  void Feed(std::span<const std::uint8_t> bytes);

  // Tells the decoder that `elapsed` passed since the last Feed or Elapse with
  // no further input. Once EscTimeout has passed since the last byte arrived,
  // an incomplete sequence held is decoded as the keys its bytes stand for.
  void Elapse(std::chrono::milliseconds elapsed);

  // The next decoded input, if any.
  std::optional<DecodedInput> Next();

  // How long the caller may wait for more input before calling Elapse, or
  // nullopt when nothing incomplete is held (wait as long as it takes).
  // Meaningful once Next() has given nullopt.
  std::optional<std::chrono::milliseconds> TimeToWait() const;

  static constexpr std::chrono::milliseconds EscTimeout{50};
  // No sequence the decoder knows is longer; a longer one is garbage, dropped
  // up to its end without being held.
  static constexpr std::size_t MaxSequenceLength = 256;
  // Characters one kitty report may type (its text field).
  static constexpr std::size_t MaxText = 16;

  // What one parse step found; defined in key_decoder_step.hpp.
  struct Step;

 private:
  void Apply(const Step& step);

  std::uint8_t erase_;
  bool inPaste_ = false;
  bool pasteAfterCr_ = false;  // a CR was just pasted: an LF now is part of it
  bool skipping_ = false;      // the rest of an overlong control sequence is dropped
  // Bytes fed and not yet decoded are input_[start_..]. Only bytes Feed hands
  // over are kept: the decoder holds at most one incomplete sequence of at most
  // MaxSequenceLength bytes between Feeds once Next() has run dry.
  std::vector<std::uint8_t> input_;
  std::size_t start_ = 0;
  // Bytes before this index timed out: nothing that comes later continues them.
  std::size_t timedOutEnd_ = 0;
  std::chrono::milliseconds idle_{0};  // since the last byte arrived
  // Further characters of a kitty report, handed out before anything else.
  std::array<char32_t, MaxText> moreText_{};
  std::size_t moreCount_ = 0;
  std::size_t moreNext_ = 0;
};

}  // namespace keyseq
