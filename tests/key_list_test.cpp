// The list operations: PutKey, InsertSlot, DeleteKey, SetTime and the bounds
// of the table.
#include "editor/key_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

using KeyListTest = EditorTest;

TEST_F(KeyListTest, PutKeyTimesANewKeyAfterThePreviousRecord) {
  struct Case {
    std::uint16_t previous;
    std::uint16_t step;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {100, 9, 109},
      {0, 0, 0},
      {65535, 1, 0},  // the sum wraps modulo 65536
      {65530, 999, 993},
  };
  // The reset at the top of the loop empties the list, so each case ends with exactly two keys. In
  // the last case 65530 + 999 = 66529, which wraps to 993.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "previous " << c.previous << ", step " << c.step);
    InitEditorState(editor);
    PutKey(editor, 0, LetterKey('a'), c.step);
    // PutKey gives index 0 the time 0 whatever the step, so the previous time has to be set
    // separately before the second key is added.
    SetTime(editor, 0, c.previous);
    PutKey(editor, 1, LetterKey('b'), c.step);
    EXPECT_EQ(Slot(1), (KeyRecord{'b', 0x30, c.expected}));
    EXPECT_EQ(editor.KeyCount, 2);
  }
}

TEST_F(KeyListTest, PutKeyAtIndexZeroAlwaysGivesTimeZero) {
  // The high byte of the key word is stored as the scan code 0x1E and the low byte as the
  // character 0x61.
  PutKey(editor, 0, 0x1E61, 999);
  EXPECT_EQ(Slot(0), (KeyRecord{0x61, 0x1E, 0}));
  EXPECT_EQ(editor.KeyCount, 1);
  EXPECT_TRUE(editor.ListChanged);
}

TEST_F(KeyListTest, OverwritingInTheMiddleKeepsTheCountAndTheLaterTimes) {
  for (int i = 0; i < 5; ++i) Slot(i) = GeneratedRecord(i, 10);  // times 0, 10, .. 40
  editor.KeyCount = 5;
  // The new time comes from slot 1: 10 + 3 = 13. Slot 3 keeps its 30, so replacing a key does not
  // shift the records after it.
  PutKey(editor, 2, keys::F2, 3);
  EXPECT_EQ(editor.KeyCount, 5);
  EXPECT_EQ(Slot(1), GeneratedRecord(1, 10));
  EXPECT_EQ(Slot(2), (KeyRecord{0, 0x3C, 13}));
  EXPECT_EQ(Slot(3), GeneratedRecord(3, 10));
  EXPECT_EQ(Slot(4), GeneratedRecord(4, 10));
  EXPECT_TRUE(Slot(5).Empty());
}

TEST_F(KeyListTest, CtrlBreakIsStoredAndCountedLikeAnyKey) {
  PutKey(editor, 0, LetterKey('a'), 9);
  PutKey(editor, 1, keys::CtrlBreak, 9);
  EXPECT_EQ(editor.KeyCount, 2);
  EXPECT_EQ(Slot(1), (KeyRecord{0, 0, 9}));
  // Empty() is true although the time is 9, so a stored Ctrl-Break looks like an unused slot. Only
  // KeyCount tells where the list ends.
  EXPECT_TRUE(Slot(1).Empty());
}

TEST_F(KeyListTest, PutKeyOverwritesAPartialRecordWhole) {
  Slot(0) = KeyRecord{'a', 0x1E, 0};
  Slot(1) = KeyRecord{0x12, 0x34, 0x0056};  // the three bytes a damaged file ends with
  editor.KeyCount = 1;
  // Index 1 equals KeyCount, so this is an append onto leftover bytes. The time becomes 0 + 0 = 0,
  // with nothing of the old 0x0056 left in it.
  PutKey(editor, 1, LetterKey('b'), 0);
  EXPECT_EQ(Slot(1), (KeyRecord{'b', 0x30, 0}));
}

TEST_F(KeyListTest, InsertSlotAtZeroMovesEveryRecordUpWithItsTime) {
  for (int i = 0; i < 4; ++i) Slot(i) = GeneratedRecord(i, 7);
  editor.KeyCount = 4;
  InsertSlot(editor, 0);
  EXPECT_EQ(editor.KeyCount, 4);  // the caller counts the new record
  // The insert only opens a gap: slot 0 still holds its old record, now also in slot 1, until
  // PutKey overwrites it.
  EXPECT_EQ(Slot(0), GeneratedRecord(0, 7));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Slot(i + 1), GeneratedRecord(i, 7)) << "slot " << i + 1;
  PutKey(editor, 0, keys::Enter, 9);
  EXPECT_EQ(Slot(0), (KeyRecord{13, 0x1C, 0}));
  EXPECT_EQ(Slot(1), GeneratedRecord(0, 7));
}

TEST_F(KeyListTest, InsertSlotInAListOf14999WritesSlot14999AtMost) {
  for (int i = 0; i < 14999; ++i) Slot(i) = GeneratedRecord(i);
  editor.KeyCount = 14999;
  InsertSlot(editor, 0);
  // The last record moves from slot 14998 to 14999, the highest slot a full list uses. Slot 15000
  // has to stay empty because a delete from a full list copies it down.
  EXPECT_EQ(Slot(14999), GeneratedRecord(14998));
  EXPECT_TRUE(Slot(15000).Empty());
}

TEST_F(KeyListTest, DeletingTheOnlyRecordLeavesAnEmptyList) {
  PutKey(editor, 0, LetterKey('a'), 0);
  DeleteKey(editor, 0);
  EXPECT_EQ(editor.KeyCount, 0);
  EXPECT_EQ(Slot(0), KeyRecord{});
}

TEST_F(KeyListTest, DeletingFromAFullListReadsTheEmptySlot15000) {
  for (int i = 0; i < static_cast<int>(MaxKeys); ++i) Slot(i) = GeneratedRecord(i);
  editor.KeyCount = MaxKeys;
  DeleteKey(editor, 0);
  EXPECT_EQ(editor.KeyCount, MaxKeys - 1);
  EXPECT_EQ(Slot(0), GeneratedRecord(1));
  EXPECT_EQ(Slot(14998), GeneratedRecord(14999));
  // The records move down one place, and the empty slot 15000 is what clears slot 14999.
  EXPECT_EQ(Slot(14999), KeyRecord{});
  EXPECT_EQ(Slot(15000), KeyRecord{});
}

TEST_F(KeyListTest, DeleteCopiesAPartialRecordDownAndLeavesItAbove) {
  // A 7-byte file: one record, then three bytes of a damaged one in slot 1.
  Slot(0) = KeyRecord{'a', 0x1E, 0};
  Slot(1) = KeyRecord{'q', 0x10, 0x0005};
  editor.KeyCount = 1;
  // The copy reaches one slot past the last counted record, so the partial bytes land in slot 0
  // even though the count drops to 0.
  DeleteKey(editor, 0);
  EXPECT_EQ(editor.KeyCount, 0);
  EXPECT_EQ(Slot(0), (KeyRecord{'q', 0x10, 0x0005}));
  EXPECT_EQ(Slot(1), (KeyRecord{'q', 0x10, 0x0005}));
  EXPECT_TRUE(Slot(2).Empty());
}

TEST_F(KeyListTest, SetTimeChangesOneRecordOnly) {
  for (int i = 0; i < 3; ++i) Slot(i) = GeneratedRecord(i, 5);
  editor.KeyCount = 3;
  // Times need not rise along the list: 65534 is accepted in front of slot 2, which stays at 10.
  SetTime(editor, 1, 65534);
  EXPECT_EQ(Slot(0), GeneratedRecord(0, 5));
  EXPECT_EQ(Slot(1), (KeyRecord{'b', 0x30, 65534}));
  EXPECT_EQ(Slot(2), GeneratedRecord(2, 5));
  EXPECT_TRUE(editor.ListChanged);
}

TEST_F(KeyListTest, OnlyARealChangeMarksTheList) {
  struct Case {
    const char* what;
    std::function<void(EditorState&)> change;
    bool changed;
  };
  // Slot 1 starts as 'b' at time 9. Retyping it with step 9 gives 0 + 9 = 9, the identical record,
  // while step 8 gives 8 and counts as a change.
  const Case cases[] = {
      {"the same time set again", [](EditorState& e) { SetTime(e, 1, 9); }, false},
      {"another time", [](EditorState& e) { SetTime(e, 1, 10); }, true},
      {"the same key typed over itself", [](EditorState& e) { PutKey(e, 1, LetterKey('b'), 9); },
       false},
      {"another key", [](EditorState& e) { PutKey(e, 1, LetterKey('x'), 9); }, true},
      {"the same key a step later", [](EditorState& e) { PutKey(e, 1, LetterKey('b'), 8); }, true},
      {"a key appended", [](EditorState& e) { PutKey(e, 3, LetterKey('d'), 9); }, true},
      {"a record deleted", [](EditorState& e) { DeleteKey(e, 2); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillList(3);  // times 0, 9, 18
    // The flag is cleared after the list is filled, so only the operation under test can set it.
    editor.ListChanged = false;
    c.change(editor);
    EXPECT_EQ(editor.ListChanged, c.changed);
  }
}

TEST_F(KeyListTest, SlotsOutsideTheTableEndTheProgramWithError201) {
  for (const int index : {15001, -1, 65535}) {
    SCOPED_TRACE(testing::Message() << "index " << index);
    // Each index gets its own console, because regex_match must match the whole output and a
    // second message would break it.
    HeadlessConsole device;
    const auto status = ExitStatusOf([this, index] { Slot(index); });
    EXPECT_EQ(status, 201);
    EXPECT_TRUE(device.restored());
    EXPECT_TRUE(std::regex_match(device.standardOutput(),
                                 std::regex("Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
        << device.standardOutput();
  }
  // Index 15000 is the last valid one, one past the last key of a full list. No value here means
  // that the call returned without ending the program.
  EXPECT_EQ(ExitStatusOf([this] { Slot(15000); }), std::nullopt);
}

TEST_F(KeyListTest, InitEditorStateGivesTheStartValues) {
  // Every field is first moved away from its start value, so a field that the reset skipped would
  // show up.
  FillList(30);
  editor.ViewTop = 5;
  editor.CursorRow = 9;
  editor.TimeStep = 18;
  editor.FileName.Assign("x.key");
  editor.ListChanged = true;
  InitEditorState(editor);
  EXPECT_EQ(editor.KeyCount, 0);
  EXPECT_EQ(editor.ViewTop, 0);
  EXPECT_EQ(editor.CursorRow, 3);
  EXPECT_EQ(editor.TimeStep, 0);
  EXPECT_TRUE(editor.FileName.Empty());
  EXPECT_FALSE(editor.ListChanged);
  // ASSERT stops at the first slot that is not blank instead of reporting thousands of failures.
  for (int i = 0; i < static_cast<int>(SlotCount); ++i) ASSERT_EQ(Slot(i), KeyRecord{}) << i;
}

}  // namespace
}  // namespace keyseq::test
