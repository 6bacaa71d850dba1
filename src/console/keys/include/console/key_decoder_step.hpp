// One parse step of the key decoder: what its parsers give back, and the bytes
// they look at. Shared by the parts of the decoder only (key_decoder.cpp,
// control_sequences.cpp); nothing outside the decoder needs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/key_decoder.hpp"

namespace keyseq {

// What one parse step found. Every parser gives one of three outcomes:
// Complete (`length` bytes are one item), Partial (the bytes so far may begin
// one: wait for more bytes or the timeout) or NotMine (they are not this
// parser's; the caller tries another reading).
struct KeyDecoder::Step {
  enum class Outcome : std::uint8_t {
    Complete,  // `length` bytes form one item (which may be nothing to report)
    Partial,   // the bytes so far may begin an item: wait for more
    NotMine,   // the bytes are not what this parser reads
  };
  enum class Item : std::uint8_t {
    Nothing,  // bytes that stand for nothing: dropped
    Key,
    Modifier,        // a modifier key pressed alone: reported only on request
    Release,         // a key released: nothing
    AltRelease,      // Alt released: ends an Alt+keypad entry
    AltKeypadDigit,  // a keypad digit pressed with Alt (kitty): a key, and part of an entry
    KittyFlagsReply,
    DeviceAttributesReply,
    ModifyOtherKeysReply,
    PasteStart,
    PasteEnd,
    SkipControlSequence,  // an overlong CSI: skip the rest of it
  };
  Outcome outcome;
  std::size_t length;
  Item item;
  KeyEvent event;
  std::uint32_t value = 0;                 // a reply's value (DecodedInput::value)
  std::size_t moreCount = 0;               // Item::Key from kitty: further characters typed,
  std::array<char32_t, MaxText> moreText;  // of which only the first moreCount are set

  // No initializer for moreText: a step is made for every byte decoded.
  Step(Outcome o, std::size_t n, Item i, const KeyEvent& e = {})
      : outcome(o), length(n), item(i), event(e) {}

  static Step Partial() { return {Outcome::Partial, 0, Item::Nothing}; }
  static Step NotMine() { return {Outcome::NotMine, 0, Item::Nothing}; }
  static Step Complete(std::size_t length, Item item = Item::Nothing) {
    return {Outcome::Complete, length, item};
  }
  static Step Press(std::size_t length, const KeyEvent& event) {
    return {Outcome::Complete, length, Item::Key, event};
  }
  static Step Reply(std::size_t length, Item item, std::uint32_t value = 0) {
    Step step{Outcome::Complete, length, item};
    step.value = value;
    return step;
  }
};

namespace key_decoding {

using Step = KeyDecoder::Step;
using Outcome = Step::Outcome;
using Item = Step::Item;

inline constexpr std::uint8_t Esc = 0x1B;

// The bytes a parse step looks at: the undecoded input up to where it may
// grow.
struct View {
  std::span<const std::uint8_t> bytes;

  std::size_t size() const { return bytes.size(); }
  std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
  View From(std::size_t i) const { return {bytes.subspan(i)}; }
};

// What the bytes of this terminal mean where terminals differ.
struct Dialect {
  std::uint8_t erase;  // the erase character, 7Fh for none
  KeyProtocol protocol;
  TerminalFamily family;
};

// A character a key may type: not a control character, not a surrogate.
constexpr bool IsTypable(std::uint32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace key_decoding
}  // namespace keyseq
