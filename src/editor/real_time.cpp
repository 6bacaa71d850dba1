#include "editor/real_time.hpp"

namespace keyseq {
namespace {

constexpr std::uint16_t MaxTicks = 65535;

}  // namespace

std::uint16_t TicksOf(std::chrono::nanoseconds time) {
  using namespace std::chrono_literals;
  if (time <= 0ns) return 0;
  // 65535.5 ticks and more round to at least 65536: the cap. Checked first, so
  // that the product below stays far inside 64 bits.
  if (time >= 3641s) return MaxTicks;
  const std::int64_t ticks = (time.count() * 18 + 500'000'000) / 1'000'000'000;
  return ticks >= MaxTicks ? MaxTicks : static_cast<std::uint16_t>(ticks);
}

std::uint16_t RecordingStep(EditorState& editor, const ConsoleKey& key) {
  if (!editor.RealTime) return editor.TimeStep;
  std::uint16_t step = 0;
  const bool samePaste = key.paste != 0 && key.paste == editor.LastRecordedPaste;
  if (editor.HasLastRecorded && !samePaste) step = TicksOf(key.readAt - editor.LastRecordedAt);
  NoteRecordedKey(editor, key);
  return step;
}

void NoteRecordedKey(EditorState& editor, const ConsoleKey& key) {
  editor.HasLastRecorded = true;
  editor.LastRecordedAt = key.readAt;
  editor.LastRecordedPaste = key.paste;
}

void RealTimeToggle(EditorState& editor) {
  editor.RealTime = !editor.RealTime;
  editor.HasLastRecorded = false;
}

}  // namespace keyseq
