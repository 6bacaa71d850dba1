// The guest's keyboard through QMP: typing key strokes, and reading how full
// the keyboard buffer of the guest's BIOS is.
#pragma once

#include <chrono>

#include "player/key_strokes.hpp"
#include "player/qmp_client.hpp"

namespace keyseq {

// send-key's "hold-time": QEMU waits this long after each press and each
// release of a chord before it sends the next one.
inline constexpr std::chrono::milliseconds HoldTime{5};

// Types `strokes`. A chord goes as one send-key: QEMU presses the modifiers
// and the key in order and releases them in reverse order itself, so no key
// stays down whatever becomes of the player. It answers at once and sends the
// keys from a queue in the following SendingTime; a later send-key queues
// behind them. Alt+keypad entry goes as one input-send-event of Alt down,
// each digit's down and up, Alt up, which QEMU takes whole or not at all and
// sends at once, past its queue. Throws PlayError.
// Pre for Alt+keypad entry: QEMU's queue is empty (SendingTime has passed
// since the last chord), or it would overtake the keys still queued.
void TypeStrokes(QmpClient& qmp, const KeyStrokes& strokes);

// How long QEMU goes on sending the keys of `strokes` after it answered.
std::chrono::milliseconds SendingTime(const KeyStrokes& strokes);

// The keyboard buffer of the guest's BIOS, as its data area at 0040:001A
// (head and tail) and 0040:0080 (start and end) describes it.
struct BiosKeyBuffer {
  enum class State : std::uint8_t {
    Known,      // `waiting` keys wait, of at most `capacity`
    Unknown,    // the data area holds no plausible buffer now
    NoMonitor,  // QEMU will not show guest memory (no human monitor command)
  };
  State state = State::Unknown;
  int waiting = 0;
  int capacity = 0;
};

// Reads the guest's BIOS keyboard buffer through the human monitor's "xp".
// Throws PlayError when the connection fails.
BiosKeyBuffer ReadBiosKeyBuffer(QmpClient& qmp);

}  // namespace keyseq
