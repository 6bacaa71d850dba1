// The key list and the editor's state: the one document the editor works on,
// and where the editor stands in it.
#pragma once

#include <array>
#include <cstdint>

#include "console/console_device.hpp"
#include "editor/key_record.hpp"
#include "editor/undo.hpp"
#include "system/short_string.hpp"

namespace keyseq {

// Everything the editor knows, passed to every procedure that reads or
// changes it. InitEditorState gives the start values.
struct EditorState {
  // Slots 0..15000. Slots KeyCount..15000 are empty with time 0, except that a
  // loaded file ending in a partial record leaves its bytes in slot KeyCount
  // (and deletions can copy them upwards).
  std::array<KeyRecord, SlotCount> KeyList;
  std::uint16_t KeyCount;  // records in use, 0..15000
  std::uint16_t ViewTop;   // index of the record shown on screen row 3
  std::uint8_t CursorRow;  // screen row of the cursor bar, 3..23
  std::uint16_t TimeStep;  // ticks added for each typed key, 0..999
  ShortString FileName;    // name loaded at start-up and offered when saving
  bool ListChanged;        // a record or KeyCount has changed since the list was loaded or saved
  // Slots SlotsWritten..15000 have not been written since the list was last
  // cleared: all empty with time 0. Slot and loading keep it; code that
  // writes KeyList another way must raise it too. It lets InitEditorState
  // clear only what was written, and leave the rest of the list in pages the
  // system has not yet had to give memory.
  std::uint16_t SlotsWritten = 0;
  UndoJournal Undo;  // the changes since start-up, as far as it holds them
  // Real-time recording: a recorded key is stamped the real time after the
  // key recorded before it (see RecordingStep).
  bool RealTime;                                 // on: real time; off: TimeStep
  bool HasLastRecorded;                          // a key was recorded since real time went on
  ConsoleKey::Clock::time_point LastRecordedAt;  // when that key's bytes were read
  std::uint32_t LastRecordedPaste;               // the paste it came in, 0 when typed
  // The status cells of row 1 as they were last drawn (see ShowStatusCells).
  std::array<char, 41> StatusShown;
};

// Gives the key list and the editor state their start values: an all-zero
// list, KeyCount, ViewTop and TimeStep 0, CursorRow 3, an empty FileName,
// nothing changed, nothing to undo, real time off, blank status cells.
void InitEditorState(EditorState& editor);

// The record under the cursor bar: ViewTop + CursorRow - 3.
std::uint16_t CursorIndex(const EditorState& editor);

// Slot `index` of KeyList. An index outside 0..15000 ends the program with
// run-time error 201.
KeyRecord& Slot(EditorState& editor, int index);

// Stores `code` in slot `index` (<= KeyCount) with the time of the record
// before it plus `step` (mod 65536), or 0 at index 0; appending counts it.
// Each operation marks the list changed only when a record or KeyCount
// really changes.
void PutKey(EditorState& editor, int index, KeyCode code, std::uint16_t step);

// Opens slot `index` (< KeyCount < 15000) by moving records up; slot `index`
// keeps its old record and KeyCount is unchanged.
void InsertSlot(EditorState& editor, int index);

// Removes the record at `index` (< KeyCount) by moving records down, copying
// slot KeyCount into the freed last slot.
void DeleteKey(EditorState& editor, int index);

// Replaces the time of the record at `index`.
void SetTime(EditorState& editor, int index, std::uint16_t ticks);

}  // namespace keyseq
