/*
 * Holds the basic operations on the list of key records: resetting the state, reaching a slot, and
 * storing, inserting, deleting and retiming records. They go through Slot, which checks the index
 * and records how far the list has been written, so that a reset need clear no more than that. The
 * operations that alter records set ListChanged; drawing and journalling are left to the callers.
 */
#include "editor/key_list.hpp"

#include <algorithm>

#include "editor/runtime_checks.hpp"
#include "screen/scan_codes.hpp"

namespace keyseq {

void InitEditorState(EditorState& editor) {
  editor.ViewTop = 0;
  editor.KeyCount = 0;
  editor.TimeStep = 0;
  // Must run before SlotsWritten is zeroed, as it tells how many slots to clear.
  std::fill_n(editor.KeyList.begin(), editor.SlotsWritten, KeyRecord{});
  editor.SlotsWritten = 0;
  editor.FileName.Clear();
  editor.CursorRow = 3;
  editor.ListChanged = false;
  ClearJournal(editor.Undo);
  editor.RealTime = false;
  editor.HasLastRecorded = false;
  editor.LastRecordedAt = {};
  editor.LastRecordedPaste = 0;
  editor.StatusShown.fill(' ');
}

std::uint16_t CursorIndex(const EditorState& editor) {
  // Row 3 shows the record at ViewTop: with ViewTop 10 and the bar on row 5, the index is 12.
  return static_cast<std::uint16_t>(editor.ViewTop + editor.CursorRow - 3);
}

KeyRecord& Slot(EditorState& editor, int index) {
  if (index < 0 || index >= static_cast<int>(SlotCount)) {
    RuntimeError(201, EditorCheck::ListIndex, __LINE__);
  }
  // A slot handed out may be written.
  if (index >= editor.SlotsWritten) editor.SlotsWritten = static_cast<std::uint16_t>(index + 1);
  return editor.KeyList[static_cast<std::size_t>(index)];
}

void PutKey(EditorState& editor, int index, KeyCode code, std::uint16_t step) {
  KeyRecord& record = Slot(editor, index);
  const KeyRecord before = record;
  record.Ascii = AsciiOf(code);
  record.Scan = ScanOf(code);
  // The step counts from the record before; the first record gets time 0 whatever the step.
  record.Time = index > 0 ? static_cast<std::uint16_t>(Slot(editor, index - 1).Time + step) : 0;
  // An append is a change even if the slot already held the same bytes.
  if (index == editor.KeyCount) {
    ++editor.KeyCount;
    editor.ListChanged = true;
  }
  if (record != before) editor.ListChanged = true;
}

void InsertSlot(EditorState& editor, int index) {
  // Runs from the top down, so each record is copied before it is overwritten. Slot `index` keeps
  // its old record until the caller stores the new one.
  for (int j = editor.KeyCount; j > index; --j) Slot(editor, j) = Slot(editor, j - 1);
  editor.ListChanged = true;  // the record inserted next raises the count
}

void DeleteKey(EditorState& editor, int index) {
  // The last round copies the slot after the list into the last record's place. `index` must be
  // below KeyCount, since the count drops regardless.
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
