// The list page: RedrawList over rows 3..23, and ScrollList, which must
// leave the screen as RedrawList does.
#include "editor/list_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

class ListPageTest : public EditorTest {
 protected:
  // Covers the list area (columns 3..36 of rows 3..23) with 'X' in 70h, so
  // that every cell RedrawList writes shows.
  static void SmudgeListArea() {
    CurrentAttr = ReverseAttr;
    for (int row = 3; row <= 23; ++row) WriteAt(3, row, std::string(34, 'X'));
    CurrentAttr = NormalAttr;
  }
  static const std::string Smudge;
};
const std::string ListPageTest::Smudge(34, 'X');

TEST_F(ListPageTest, AnEmptyListBlanksRow3Only) {
  SmudgeListArea();
  RedrawList(editor.KeyList, 0);
  EXPECT_EQ(Text(3, 36, 3), std::string(34, ' '));
  EXPECT_EQ(AttrMap(3, 3, 36), std::string(34, '.'));
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(Text(3, 36, row), Smudge) << "row " << row;
}

TEST_F(ListPageTest, FiveRecordsFillRows3To7AndBlankRow8) {
  SmudgeListArea();
  Slot(0) = KeyRecord{'a', 0x1E, 0};
  Slot(1) = KeyRecord{13, 0x1C, 9};
  Slot(2) = KeyRecord{0, 0x3B, 18};
  Slot(3) = KeyRecord{0, 0x0F, 27};  // Shift+Tab: the short name
  Slot(4) = KeyRecord{' ', 0x39, 65535};
  editor.KeyCount = 5;
  RedrawList(editor.KeyList, 0);
  const std::string expected[] = {
      "a         97  30     0    0.0XXXXX", "Enter     13  28     9    0.5XXXXX",
      "F1         0  59    18    1.0XXXXX", "Alt+      0  15    27    1.5XXXXXX",
      "Space     32  57 65535 3640.8XXXXX", "                                  ",
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i + 3);
    EXPECT_EQ(Text(3, 36, i + 3), expected[i]);
  }
  // Every written cell takes 07h; the cells a row does not reach keep theirs.
  EXPECT_EQ(AttrMap(3, 3, 36), std::string(29, '.') + "#####");
  EXPECT_EQ(AttrMap(6, 3, 36), std::string(28, '.') + "######");
  EXPECT_EQ(AttrMap(8, 3, 36), std::string(34, '.'));
  for (int row = 9; row <= 23; ++row) EXPECT_EQ(Text(3, 36, row), Smudge) << "row " << row;
}

TEST_F(ListPageTest, AFullPageBlanksNoRow) {
  FillList(30);
  for (const std::uint16_t viewTop : {0, 9}) {
    SCOPED_TRACE(testing::Message() << "ViewTop " << viewTop);
    SmudgeListArea();
    RedrawList(editor.KeyList, viewTop);
    for (int row = 3; row <= 23; ++row) {
      const KeyRecord record = GeneratedRecord(viewTop + row - 3);
      EXPECT_EQ(Text(3, 3, row), std::string(1, static_cast<char>(record.Ascii))) << row;
      EXPECT_EQ(Text(32, 36, row), "XXXXX") << row;
    }
  }
  // Record 29 at the foot of the page: d, time 261 ticks.
  EXPECT_EQ(Text(3, 31, 23), "d        100  32   261   14.5");
}

TEST_F(ListPageTest, TheLastRecordAndTheAppendPositionAtTheFoot) {
  FillList(30);
  SmudgeListArea();
  RedrawList(editor.KeyList, 10);
  EXPECT_EQ(Text(3, 3, 22), "d");  // record 29
  EXPECT_EQ(Text(3, 36, 23), std::string(34, ' '));
}

TEST_F(ListPageTest, AnEmptyRecordEndsThePage) {
  FillList(30);
  Slot(12) = KeyRecord{0, 0, 500};  // Ctrl+Break stored at index ViewTop + 2
  SmudgeListArea();
  RedrawList(editor.KeyList, 10);
  EXPECT_EQ(ListRow(3), "k        107  37    90    5.0XXXXX");
  EXPECT_EQ(ListRow(4), "l        108  38    99    5.5XXXXX");
  EXPECT_EQ(Text(3, 36, 5), std::string(34, ' '));
  for (int row = 6; row <= 23; ++row) EXPECT_EQ(Text(3, 36, row), Smudge) << "row " << row;
}

// A scroll by one record, up or down, from a smudged page: the screen after
// ScrollList is the screen after RedrawList of the new page, cell for cell,
// for pages of letters, of keys without an ASCII code (whose short rows leave
// a cell as it was), with an empty record in them and with the append
// position coming in.
TEST_F(ListPageTest, AScrolledPageIsTheRepaintedPage) {
  struct Case {
    const char* what;
    int records;
    std::uint16_t from;  // ViewTop before the scroll
    bool up;
    int changed = -1;  // a record replaced by `record`, or -1
    KeyRecord record{};
  };
  const Case cases[] = {
      {"letters, up", 40, 5, true},
      {"letters, down", 40, 6, false},
      {"the append position comes in", 30, 9, true},
      {"the last record comes in", 30, 8, true},
      {"a short row (Shift+Tab) stays", 40, 5, true, 12, KeyRecord{0, 0x0F, 3}},
      {"a short row comes in at the foot", 40, 5, true, 26, KeyRecord{0, 0x0F, 3}},
      {"a short row comes in at the top", 40, 6, false, 5, KeyRecord{0, 0x0F, 3}},
      {"an arrow key stays", 40, 5, true, 10, KeyRecord{0, 0x48, 3}},
      {"an empty record ends the page", 40, 5, true, 15, KeyRecord{0, 0, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillList(c.records);
    if (c.changed >= 0) Slot(c.changed) = c.record;
    const auto to = static_cast<std::uint16_t>(c.up ? c.from + 1 : c.from - 1);
    SmudgeListArea();
    // Rows of different lengths, so that what a short row leaves shows.
    for (int row = 3; row <= 23; ++row)
      WriteAt(3, row, std::string(static_cast<std::size_t>(row), 'Y'));
    RedrawList(editor.KeyList, c.from);
    const Screen before = TheScreen();
    RedrawList(editor.KeyList, to);
    const Screen repainted = TheScreen();
    TheScreen() = before;
    ScrollList(editor.KeyList, to, c.up);
    for (int row = 0; row < ScreenHeight; ++row) {
      for (int col = 0; col < ScreenWidth; ++col) {
        const auto i = static_cast<std::size_t>(row * ScreenWidth + col);
        ASSERT_EQ(TheScreen().cells[i], repainted.cells[i])
            << "row " << row + 1 << ", column " << col + 1;
      }
    }
  }
}

TEST_F(ListPageTest, APageReachingPastTheTableIsAFatalIndexError) {
  for (int i = 0; i < static_cast<int>(SlotCount); ++i) Slot(i) = GeneratedRecord(i);
  EXPECT_EQ(ExitStatusOf([this] { RedrawList(editor.KeyList, 14980); }), std::nullopt);
  EXPECT_EQ(ExitStatusOf([this] { RedrawList(editor.KeyList, 14981); }), 201);
  EXPECT_TRUE(console.standardOutput().starts_with("Runtime error 201 at "));
}

}  // namespace
}  // namespace keyseq::test
