#include "editor/key_list.hpp"

#include <algorithm>
#include <cstring>

#include "editor/runtime_checks.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq {

void InitEditorState(EditorState& editor) {
  editor.ViewTop = 0;
  editor.KeyCount = 0;
  editor.TimeStep = 0;
  // Only runs of slots that are not all zero already are written: the
  // program's one editor starts in zero pages that the system has not yet
  // given memory, and writing zeros there would only make it do so.
  static constexpr std::array<KeyRecord, 256> EmptyRun{};
  for (std::size_t at = 0; at < SlotCount; at += EmptyRun.size()) {
    const std::size_t size = std::min(EmptyRun.size(), SlotCount - at);
    KeyRecord* const run = editor.KeyList.data() + at;
    if (std::memcmp(run, EmptyRun.data(), size * sizeof(KeyRecord)) != 0) {
      std::fill(run, run + size, KeyRecord{});
    }
  }
  editor.FileName.Clear();
  editor.CursorRow = 3;
  editor.ListChanged = false;
}

std::uint16_t CursorIndex(const EditorState& editor) {
  return static_cast<std::uint16_t>(editor.ViewTop + editor.CursorRow - 3);
}

KeyRecord& Slot(EditorState& editor, int index) {
  if (index < 0 || index >= static_cast<int>(SlotCount)) {
    RuntimeError(201, EditorCheck::ListIndex, __LINE__);
  }
  return editor.KeyList[static_cast<std::size_t>(index)];
}

void PutKey(EditorState& editor, int index, KeyCode code, std::uint16_t step) {
  KeyRecord& record = Slot(editor, index);
  const KeyRecord before = record;
  record.Ascii = AsciiOf(code);
  record.Scan = ScanOf(code);
  record.Time = index > 0 ? static_cast<std::uint16_t>(Slot(editor, index - 1).Time + step) : 0;
  if (index == editor.KeyCount) {
    ++editor.KeyCount;
    editor.ListChanged = true;
  }
  if (record != before) editor.ListChanged = true;
}

void InsertSlot(EditorState& editor, int index) {
  for (int j = editor.KeyCount; j > index; --j) Slot(editor, j) = Slot(editor, j - 1);
  editor.ListChanged = true;  // the record inserted next raises the count
}

void DeleteKey(EditorState& editor, int index) {
  for (int j = index; j < editor.KeyCount; ++j) Slot(editor, j) = Slot(editor, j + 1);
  --editor.KeyCount;
  editor.ListChanged = true;
}

void SetTime(EditorState& editor, int index, std::uint16_t ticks) {
  KeyRecord& record = Slot(editor, index);
  if (record.Time == ticks) return;
  record.Time = ticks;
  editor.ListChanged = true;
}

}  // namespace keyseq
