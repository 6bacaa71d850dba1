// The key list and the editor's state: the one document the editor works on.
#pragma once

#include <array>
#include <cstdint>

#include "console/console_device.hpp"
#include "console/short_string.hpp"
#include "screen/key_record.hpp"

namespace keyseq {

// Slots 0..15000. Slots KeyCount..15000 are empty with time 0, except that a
// loaded file ending in a partial record leaves its bytes in slot KeyCount
// (and deletions can copy them upwards).
extern std::array<KeyRecord, SlotCount> KeyList;

extern std::uint16_t KeyCount;  // records in use, 0..15000
extern std::uint16_t ViewTop;   // index of the record shown on screen row 3
extern std::uint8_t CursorRow;  // screen row of the cursor bar, 3..23
extern std::uint16_t TimeStep;  // ticks added for each typed key, 0..999
extern ShortString FileName;    // name loaded at start-up and offered when saving
extern KeyCode LastKey;         // the key most recently read by the main loop
// Set by every change to the list; cleared when the list is loaded or saved.
extern bool ListChanged;

// Gives the key list and the editor state their start values: an all-zero
// list, KeyCount, ViewTop and TimeStep 0, CursorRow 3, an empty FileName.
void InitEditorState();

// The record under the cursor bar: ViewTop + CursorRow - 3.
std::uint16_t CursorIndex();

// Slot `index` of KeyList. An index outside 0..15000 ends the program with
// run-time error 201.
KeyRecord& Slot(int index);

// Stores `code` in slot `index` (<= KeyCount) with the time of the record
// before it plus `step` (mod 65536), or 0 at index 0; appending counts it.
void PutKey(int index, KeyCode code, std::uint16_t step);

// Opens slot `index` (< KeyCount < 15000) by moving records up; slot `index`
// keeps its old record and KeyCount is unchanged.
void InsertSlot(int index);

// Removes the record at `index` (< KeyCount) by moving records down, copying
// slot KeyCount into the freed last slot.
void DeleteKey(int index);

// Replaces the time of the record at `index`.
void SetTime(int index, std::uint16_t ticks);

}  // namespace keyseq
