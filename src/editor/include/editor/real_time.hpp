// Real-time recording: each recorded key is stamped with the time of the
// record before it plus the real time since the key recorded before it,
// instead of the fixed TimeStep.
#pragma once

#include <chrono>
#include <cstdint>

#include "console/console_device.hpp"
#include "editor/key_list.hpp"

namespace keyseq {

// `time` in ticks of 1/18 s, rounded to the nearest (half a tick up), 0 for
// a time before none, and at most 65535.
std::uint16_t TicksOf(std::chrono::nanoseconds time);

// The step for `key`, about to be recorded: TimeStep while real time is off.
// With it on: 0 for the first key recorded since it went on, which has no key
// to measure from, and for a key pasted in the same bracketed paste as the
// key recorded before it; else the ticks from that key's read time to this
// one's. Notes `key` as the key recorded last either way.
std::uint16_t RecordingStep(EditorState& editor, const ConsoleKey& key);

// Notes `key` as the key recorded last without stamping by it (a key
// inserted with Ins, which takes step 0).
void NoteRecordedKey(EditorState& editor, const ConsoleKey& key);

// F11: real time on or off. Turned on, it measures from the next key.
void RealTimeToggle(EditorState& editor);

}  // namespace keyseq
