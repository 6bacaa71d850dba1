// Fast travel: a page at a time, the first and the last record, and the go-to
// dialog, over lists up to the full 15000 records.
#include "editor/travel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "editor_fixture.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// The list row of a generated record, written out by hand.
std::string ExpectedRow(int index) {
  const KeyRecord r = GeneratedRecord(index);
  const unsigned tenths = (10u * r.Time + 9u) / 18u;
  char text[64];
  std::snprintf(text, sizeof text, "%c       %4u%4u%6u%5u.%u", r.Ascii, r.Ascii, r.Scan, r.Time,
                tenths / 10, tenths % 10);
  return text;
}

class TravelTest : public EditorTest {
 protected:
  // Loads a file of `count` generated records, as the program would.
  void StartWithFile(int count) {
    WriteFile(file, KeyFileBytesOf(GeneratedRecords(count)));
    Start(file.c_str());
    Loop({});
  }
  std::optional<int> Command(CommandKey command) {
    console.Command(command);
    return Loop({});
  }
  // The page shows the records from ViewTop on, the row after the last one
  // and every row below it blank, and the bar on CursorIndex.
  void ExpectPage() {
    for (int row = 3; row <= 23; ++row) {
      const int index = editor.ViewTop + row - 3;
      if (index < editor.KeyCount) {
        ASSERT_EQ(ListRow(row), ExpectedRow(index)) << "row " << row;
      } else {
        ASSERT_EQ(ListRow(row), "") << "row " << row;
      }
      ASSERT_EQ(AttrMap(row), row == editor.CursorRow ? BarAttrMap() : std::string(80, '.'))
          << "row " << row;
    }
  }

  TempDir dir;
  const std::string file = dir / "long.keys";
};

TEST_F(TravelTest, PagesThroughAFullFileAndBack) {
  StartWithFile(15000);
  int expected = 0;
  for (int step = 1; expected < 15000; ++step) {
    SCOPED_TRACE("page down " + std::to_string(step));
    Command(CommandKey::PageDown);
    const int before = expected;
    expected = std::min(expected + 21, 15000);
    ASSERT_EQ(CursorIndex(editor), expected);
    // Like Down held: the bar went to the last row and the page scrolled on.
    ASSERT_EQ(editor.CursorRow, 23) << "from " << before;
    ExpectPage();
  }
  Command(CommandKey::PageDown);  // the append position is the last stop
  EXPECT_EQ(CursorIndex(editor), 15000);
  EXPECT_EQ(ListRow(23), "");
  EXPECT_EQ(Text(41, 53, 1), "  end / 15000");
  for (int step = 1; expected > 0; ++step) {
    SCOPED_TRACE("page up " + std::to_string(step));
    Command(CommandKey::PageUp);
    expected = std::max(expected - 21, 0);
    ASSERT_EQ(CursorIndex(editor), expected);
    ASSERT_EQ(editor.CursorRow, 3);
    ExpectPage();
  }
  Command(CommandKey::PageUp);
  EXPECT_EQ(CursorIndex(editor), 0);
  EXPECT_EQ(Text(41, 53, 1), "    1 / 15000");
}

TEST_F(TravelTest, APageMoveWithinThePageMovesOnlyTheBar) {
  StartWithFile(100);
  ClearBar(editor);
  PlaceBar(40, 22);  // records 21..41 on the page
  Command(CommandKey::PageUp);
  EXPECT_EQ(CursorIndex(editor), 19);
  EXPECT_EQ(editor.ViewTop, 19);
  EXPECT_EQ(editor.CursorRow, 3);
  ExpectPage();
  Command(CommandKey::PageDown);
  EXPECT_EQ(CursorIndex(editor), 40);
  EXPECT_EQ(editor.ViewTop, 20);
  EXPECT_EQ(editor.CursorRow, 23);
  ExpectPage();
  ClearBar(editor);
  PlaceBar(25, 7);
  Command(CommandKey::PageDown);
  EXPECT_EQ(CursorIndex(editor), 46);
  EXPECT_EQ(editor.ViewTop, 26);
  EXPECT_EQ(editor.CursorRow, 23);
  ExpectPage();
}

TEST_F(TravelTest, FirstAndLastRecord) {
  StartWithFile(15000);
  Command(CommandKey::LastRecord);
  EXPECT_EQ(CursorIndex(editor), 14999);
  EXPECT_EQ(editor.ViewTop, 14979);
  ExpectPage();
  Command(CommandKey::FirstRecord);
  EXPECT_EQ(CursorIndex(editor), 0);
  EXPECT_EQ(editor.ViewTop, 0);
  ExpectPage();
}

TEST_F(TravelTest, AnEmptyListHasNowhereToGo) {
  StartWithFile(0);
  for (const CommandKey command : {CommandKey::PageDown, CommandKey::PageUp, CommandKey::LastRecord,
                                   CommandKey::FirstRecord}) {
    Command(command);
    EXPECT_EQ(CursorIndex(editor), 0);
    EXPECT_EQ(editor.CursorRow, 3);
  }
  ExpectPage();
}

TEST_F(TravelTest, TheGoToDialog) {
  // The script ends inside the dialog, while its field waits for a key.
  StartWithFile(15000);
  console.Command(CommandKey::GoToRecord);
  Loop({});
  EXPECT_EQ(Text(45, 79, 20), "\xC9" + std::string(33, '\xCD') + "\xBB");
  EXPECT_EQ(Text(45, 79, 21), "\xBAGo to record number:             \xBA");
  EXPECT_EQ(Text(45, 79, 23), "\xC8" + std::string(33, '\xCD') + "\xBC");
  EXPECT_EQ(Text(60, 64, 22), "1    ") << "the record under the bar offered";

  // 0 and numbers past the append position are refused and the field is
  // offered again; the first digit typed replaces the number offered.
  StartWithFile(15000);
  console.Command(CommandKey::GoToRecord);
  for (const char* refused : {"0", "15002", "99999"}) {
    console.Type(refused);
    console.Key(keys::Enter);
  }
  Loop({});
  EXPECT_EQ(Text(60, 64, 22), "1    ");
  EXPECT_EQ(CursorIndex(editor), 0);

  StartWithFile(15000);
  console.Command(CommandKey::GoToRecord);
  console.Type("7500");
  Loop({keys::Enter});
  EXPECT_EQ(CursorIndex(editor), 7499);
  EXPECT_EQ(editor.CursorRow, 23);
  ExpectPage();
  for (int row = 20; row <= 23; ++row) EXPECT_EQ(Text(45, 80, row), std::string(36, ' '));

  // 15001 is the append position; Esc leaves the bar where it was.
  console.Command(CommandKey::GoToRecord);
  console.Type("15001");
  Loop({keys::Enter});
  EXPECT_EQ(CursorIndex(editor), 15000);
  console.Command(CommandKey::GoToRecord);
  console.Type("1");
  Loop({keys::Esc});
  EXPECT_EQ(CursorIndex(editor), 15000);
  for (int row = 20; row <= 23; ++row) EXPECT_EQ(Text(45, 80, row), std::string(36, ' '));
  ExpectPage();
}

}  // namespace
}  // namespace keyseq::test
