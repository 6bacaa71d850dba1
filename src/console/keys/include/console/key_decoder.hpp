// Turns the bytes a terminal sends into key events. A pure part: bytes and the
// passing of time go in, events come out; no file descriptor, no clock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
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
  Begin,  // the grey key in keypad 5's place, which no keyboard has: never decoded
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
  // The end of an Alt+keypad entry (Alt released after keypad digits): `text`
  // is the number typed, modulo 256. Only the kitty protocol, with its release
  // events, can report it.
  AltKeypadEntry,
};
inline constexpr std::size_t KeyKindCount = static_cast<std::size_t>(Key::AltKeypadEntry) + 1;

namespace mods {
inline constexpr std::uint8_t Shift = 1;
inline constexpr std::uint8_t Alt = 2;
inline constexpr std::uint8_t Ctrl = 4;
inline constexpr std::uint8_t Super = 8;  // Super, Hyper or Meta: ignored, a PC never sees them
}  // namespace mods

// A key press. How each kind of key is told:
// - Key::Character: `text` is the character typed, with Shift applied ('A',
//   '!'); with Ctrl or Alt held it is the character the key would type without
//   them. Legacy bytes cannot tell Shift, so their events carry it only in the
//   character: the byte 01h is {Character, 'a', Ctrl}, "ESC A" is
//   {Character, 'A', Alt}. kitty reports set `base` to the key's ASCII code
//   (`code`, or the US-layout `base` when `code` is not ASCII).
// - Keypad keys: `numLock` is set when Num Lock is on (or the terminal sent the
//   keypad's digit). kitty's keypad keys without Num Lock (its KP_Left and the
//   like) are the keypad keys in their place: Keypad4 without numLock.
// - Key::AltKeypadEntry: `text` is the number typed (see there).
// - Every other key: `text` and `base` are 0.
struct KeyEvent {
  Key key = Key::Character;
  char32_t text = 0;           // the character the key types, 0 when none
  char32_t base = 0;           // the key's place on a US keyboard when known (kitty), else 0
  std::uint8_t modifiers = 0;  // mods:: bits
  bool numLock = false;        // keypad keys: Num Lock on
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// What the decoder hands out: a key, or one of the terminal's replies to the
// start-up queries.
struct DecodedInput {
  enum class Kind : std::uint8_t {
    Key,
    KittyFlagsReply,        // CSI ? flags u; `value` is the flags
    DeviceAttributesReply,  // CSI ? ... c
    ModifyOtherKeysReply,   // CSI > 4 ; level m; `value` is the level (0 when absent)
    // Only while ReportDropped is on: bytes that stand for no key and no reply
    // (a sequence no key has, malformed UTF-8, a control character in a paste).
    Dropped,
  };
  Kind kind = Kind::Key;
  KeyEvent event{};
  std::uint32_t value = 0;
  friend bool operator==(const DecodedInput&, const DecodedInput&) = default;
};

// The key protocol the terminal has been put in, which decides what a few
// ambiguous bytes mean.
enum class KeyProtocol : std::uint8_t {
  Legacy,           // the start value
  ModifyOtherKeys,  // the terminal confirmed modifyOtherKeys level 2: Ctrl+H
                    // arrives as CSI 27;5;104~, so a bare 08h is Ctrl+Backspace
  Kitty,            // the kitty flags were pushed: a bare CSI P is F1, not st's Delete
};

// The terminal families that send a few sequences for other keys than the
// rest do:
// - The application keypad's SS3 p...y (and SS3 n): xterm sends them for its
//   keypad's digits with Num Lock on; st and rxvt for their keypad with Num
//   Lock off, sending the digits with Num Lock on as plain characters.
// - CSI 25~ 26~ 28~ 29~ 31~ ... 34~: rxvt sends them for Shift+F3 ...
//   Shift+F10; from every other terminal they are keys no PC has (VT220's
//   F13-F20, xterm's Menu key).
enum class TerminalFamily : std::uint8_t {
  Other,  // xterm, VTE, kitty, konsole, the Linux console, tmux and the rest
  St,
  Rxvt,
};

// The family of the terminal named by `term` (the TERM variable): St for "st",
// "st-..." and "stterm...", Rxvt for "rxvt...", else Other.
TerminalFamily TerminalFamilyOf(std::string_view term);

// TerminalFamilyOf under the name the terminal session and the key check call
// it by.
inline TerminalFamily KeypadSs3OfTerminal(std::string_view term) { return TerminalFamilyOf(term); }

// Decodes every dialect at all times: legacy bytes, xterm/VT220/Linux console/
// rxvt/konsole/st/tmux sequences, modifyOtherKeys, the kitty keyboard
// protocol, the replies to the start-up queries and bracketed paste. Unknown complete
// sequences and malformed UTF-8 are dropped whole; a sequence cut short (by
// the Esc timeout, or by a byte that cannot continue it) stands for the keys
// its bytes stand for ("ESC [" alone is Alt+[).
//
// Use: Feed what was read, take Next() until it gives nullopt, then wait for
// input at most TimeToWait() and report the time waited with Elapse().
//
// Alt+keypad entry is read here too, as the key-input state it is: kitty's
// keypad digits pressed with Alt add up a decimal number, a key of any other
// kind pressed meanwhile discards it, and Alt's release hands it out as
// Key::AltKeypadEntry.
class KeyDecoder {
 public:
  // `eraseChar` is the terminal's erase character (termios VERASE); 00h, which
  // means none, counts as 7Fh. `family` is the terminal's (see
  // TerminalFamilyOf). The protocol starts as Legacy.
  explicit KeyDecoder(std::uint8_t eraseChar = 0x7F, TerminalFamily family = TerminalFamily::Other);

  // Forgets all input held (a sequence half read, an open paste, characters of
  // a kitty report not yet handed out, an Alt+keypad entry), takes `eraseChar`
  // as the erase character from now on and the protocol back to Legacy: the
  // decoder is as new but for its TerminalFamily and ReportDropped, which
  // belong to the terminal and the reader, and its count of pastes. For a terminal taken again
  // after a stop, which discarded the unread input and dropped the protocol.
  void Reset(std::uint8_t eraseChar);

  // The key protocol in force from the next byte decoded on.
  void SetProtocol(KeyProtocol protocol) { protocol_ = protocol; }
  KeyProtocol Protocol() const { return protocol_; }

  // While on, Next() also hands out what it would drop silently: the presses
  // of a modifier key alone (as Key::Modifier events) and bytes that stand for
  // nothing (Kind::Dropped). Releases stay silent. Off at the start. For a
  // reader that shows what the terminal sends.
  void ReportDropped(bool on) { reportDropped_ = on; }

  // Appends input bytes; complete sequences become available through Next().
  void Feed(std::span<const std::uint8_t> bytes);

  // Tells the decoder that `elapsed` passed since the last Feed or Elapse with
  // no further input. Once EscTimeout has passed since the last byte arrived,
  // an incomplete sequence held is decoded as the keys its bytes stand for.
  void Elapse(std::chrono::milliseconds elapsed);

  // The next decoded input, if any.
  std::optional<DecodedInput> Next();

  // The bytes of the input Next() handed out last (for an Alt+keypad entry,
  // Alt's release); empty for the further characters of a kitty report, which
  // share the first one's bytes. Valid until the next Feed or Reset.
  std::span<const std::uint8_t> LastBytes() const;

  // The bracketed paste the key Next() handed out last came in: 0 when it was
  // typed, else the number of that paste (1 for the first one, and so on).
  std::uint32_t PasteOfLast() const { return inPaste_ ? pastes_ : 0; }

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
  // Whether the key of `step` is handed out, after the Alt+keypad entry has
  // seen it; may turn it into the entry's end.
  bool TakeKey(Step& step);

  std::uint8_t erase_;
  TerminalFamily family_;
  KeyProtocol protocol_ = KeyProtocol::Legacy;
  bool reportDropped_ = false;
  bool inPaste_ = false;
  bool pasteAfterCr_ = false;  // a CR was just pasted: an LF now is part of it
  std::uint32_t pastes_ = 0;   // bracketed pastes begun so far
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
  // The Alt+keypad entry under way: whether a digit came since Alt was last
  // released or another key interrupted, and the number so far, modulo 256.
  bool altEntry_ = false;
  std::uint8_t altNumber_ = 0;
  // The bytes of the input handed out last: input_[lastBegin_, lastEnd_).
  std::size_t lastBegin_ = 0;
  std::size_t lastEnd_ = 0;
};

}  // namespace keyseq
