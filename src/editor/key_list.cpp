#include "editor/key_list.hpp"

#include "console/console.hpp"

namespace keyseq {

std::array<KeyRecord, SlotCount> KeyList{};
std::uint16_t KeyCount = 0;
std::uint16_t ViewTop = 0;
std::uint8_t CursorRow = 3;
std::uint16_t TimeStep = 0;
ShortString FileName;
KeyCode LastKey = 0;
bool ListChanged = false;

void InitEditorState() {
  ViewTop = 0;
  KeyCount = 0;
  TimeStep = 0;
  KeyList.fill(KeyRecord{});
  FileName.Clear();
  CursorRow = 3;
  LastKey = 0;
  ListChanged = false;
}

std::uint16_t CursorIndex() { return static_cast<std::uint16_t>(ViewTop + CursorRow - 3); }

KeyRecord& Slot(int index) {
  if (index < 0 || index >= static_cast<int>(SlotCount)) {
    RuntimeError(201, RuntimeCheck::ListIndex, __LINE__);
  }
  return KeyList[static_cast<std::size_t>(index)];
}

void PutKey(int index, KeyCode code, std::uint16_t step) {
  KeyRecord& record = Slot(index);
  record.Ascii = static_cast<std::uint8_t>(code & 0xFF);
  record.Scan = static_cast<std::uint8_t>(code >> 8);
  record.Time = index > 0 ? static_cast<std::uint16_t>(Slot(index - 1).Time + step) : 0;
  if (index == KeyCount) ++KeyCount;
  ListChanged = true;
}

void InsertSlot(int index) {
  for (int j = KeyCount; j > index; --j) Slot(j) = Slot(j - 1);
  ListChanged = true;
}

void DeleteKey(int index) {
  for (int j = index; j < KeyCount; ++j) Slot(j) = Slot(j + 1);
  --KeyCount;
  ListChanged = true;
}

void SetTime(int index, std::uint16_t ticks) {
  Slot(index).Time = ticks;
  ListChanged = true;
}

}  // namespace keyseq
