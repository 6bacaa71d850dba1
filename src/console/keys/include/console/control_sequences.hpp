// Control sequences (CSI and SS3) as keys and replies: their framing, their
// parameters, and the key reports they carry (the function-key forms, xterm's
// modifyOtherKeys, the kitty keyboard protocol). Part of the key decoder.
#pragma once

#include <cstdint>

#include "console/key_decoder_step.hpp"

namespace keyseq::key_decoding {

constexpr bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Pre: the view starts with ESC [. A complete sequence is a key, a reply, a
// paste bracket or nothing (a sequence no key has is dropped whole); NotMine
// when a byte cuts it short.
Step ParseControlSequence(const View& in, const Dialect& dialect);

// Pre: the view starts with ESC O. SS3 is followed by one final byte, or by a
// modifier parameter of up to three digits and a final byte (konsole's F1-F4,
// xterm's and VTE's application keypad).
Step ParseSs3(const View& in, const Dialect& dialect);

}  // namespace keyseq::key_decoding
