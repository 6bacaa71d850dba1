// Key names and the time columns of a list row.
#include "screen/key_names.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "console/key_codes.hpp"
#include "editor/list_page.hpp"
#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

using KeyNamesTest = EditorTest;

// Fills columns 1..80 of `row` with `fill`, so that untouched cells show.
void FillRow(int row, char fill) {
  // MoveTo takes 1-based columns and rows, while the cells that TheScreen() and SetCellAttr count
  // start at 0, so row 10 here is row 9 there.
  MoveTo(1, row);
  WriteText(std::string(79, fill));  // column 80 would wrap onto the next row
}

// The scan code comes out of ToKeyCode and goes back into KeyName, so the test ties the two tables
// to one another: a letter whose scan code differs between them gets the wrong name. It holds no
// scan codes of its own.
TEST_F(KeyNamesTest, AltWithALetterIsNamedAfterTheLetterOfTheKeyTable) {
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    SCOPED_TRACE(letter);
    KeyEvent event;
    event.text = static_cast<char32_t>(letter);
    event.modifiers = mods::Alt;
    const std::optional<KeyCode> code = ToKeyCode(event);
    ASSERT_TRUE(code.has_value());
    // KeyName is called with ASCII code 0 below, so the code found for the key must be an extended
    // one, or the name checked would belong to another key.
    ASSERT_EQ(AsciiOf(*code), 0);
    // Sixteen characters of the field and the closing zero: "Alt+A" is 5, the six blanks and the 0
    // are 7, and the scan code padded to four places is 4.
    char expected[17];
    // The letter is typed in lower case but named in upper case: 'q' - 'a' + 'A' gives 'Q'.
    std::snprintf(expected, sizeof expected, "Alt+%c      0%4d", letter - 'a' + 'A', ScanOf(*code));
    EXPECT_EQ(KeyName(0, ScanOf(*code)).View(), std::string_view(expected));
  }
}

// The expected fields are written out whole, so that the padding of the name and of both numbers
// is checked along with the name. A field is painted at column 3 of a row of '#', and the '#' on
// either side show that it writes no cell too many.
TEST_F(KeyNamesTest, EveryRuleOfTheNameTables) {
  struct Case {
    std::uint8_t ascii;
    std::uint8_t scan;
    std::string field;  // 16 characters; 15 in the short "Alt+" form
  };
  const Case cases[] = {
      // Keys with an ASCII code.
      {13, 0x1C, "Enter     13  28"},
      {27, 0x01, "Esc       27   1"},
      {27, 0x1A, "Esc       27  26"},  // Ctrl+[
      {1, 0x1E, "Ctrl A     1  30"},
      {7, 0x22, "Ctrl G     7  34"},
      {8, 0x0E, "Ctrl H     8  14"},   // Backspace
      {9, 0x0F, "Ctrl I     9  15"},   // Tab
      {10, 0x1C, "Ctrl J    10  28"},  // Ctrl+Enter
      {30, 0x07, "Ctrl ^    30   7"},
      {32, 0x39, "Space     32  57"},
      {127, 0x0E, "Ctrl <=  127  14"},
      {31, 0x0C, "\x1F         31  12"},  // the raw character, not a Ctrl name
      {'a', 0x1E, "a         97  30"},
      {'~', 0x29, "~        126  41"},
      {128, 0x00, "\x80        128   0"},
      {255, 0x00, "\xFF        255   0"},
      // Extended keys (ASCII 0).
      {0, 2, "Alt Space  0   2"},
      {0, 3, "Ctrl 2     0   3"},
      {0, 4, "Ctrl Ins   0   4"},
      {0, 5, "Shift Ins  0   5"},
      {0, 6, "Ctrl Del   0   6"},
      {0, 7, "Shift Del  0   7"},
      {0, 59, "F1         0  59"},
      {0, 63, "F5         0  63"},
      {0, 67, "F9         0  67"},
      {0, 68, "F10        0  68"},
      {0, 71, "Home       0  71"},
      {0, 72, "\x18          0  72"},  // up arrow
      {0, 73, "PgUp       0  73"},
      {0, 75, "<-         0  75"},
      {0, 77, "->         0  77"},
      {0, 79, "End        0  79"},
      {0, 80, "\x19          0  80"},  // down arrow
      {0, 81, "PgDn       0  81"},
      {0, 82, "Ins        0  82"},
      {0, 83, "Del        0  83"},
      {0, 84, "Shift F1   0  84"},
      {0, 86, "Shift F3   0  86"},
      {0, 92, "Shift F9   0  92"},
      {0, 93, "Shift F10  0  93"},
      {0, 94, "Ctrl F1    0  94"},
      {0, 102, "Ctrl F9    0 102"},
      {0, 103, "Ctrl F10   0 103"},
      {0, 104, "Alt F1     0 104"},
      {0, 112, "Alt F9     0 112"},
      {0, 113, "Alt F10    0 113"},
      {0, 114, "Ctrl PScr  0 114"},
      {0, 115, "Ctrl <-    0 115"},
      {0, 116, "Ctrl ->    0 116"},
      {0, 117, "Ctrl End   0 117"},
      {0, 118, "Ctrl PgDn  0 118"},
      {0, 119, "Ctrl Home  0 119"},
      {0, 120, "Alt 1      0 120"},
      {0, 124, "Alt 5      0 124"},
      {0, 128, "Alt 9      0 128"},
      {0, 129, "Alt 0      0 129"},
      {0, 130, "Alt -      0 130"},
      {0, 131, "Alt =      0 131"},
      {0, 132, "Ctrl PgUp  0 132"},
      {0, 0x1E, "Alt+A      0  30"},
      {0, 0x10, "Alt+Q      0  16"},
      {0, 0x2C, "Alt+Z      0  44"},
      // No letter: the short form.
      {0, 0, "Alt+      0   0"},  // Ctrl+Break
      {0, 1, "Alt+      0   1"},
      {0, 15, "Alt+      0  15"},  // Shift+Tab
      {0, 58, "Alt+      0  58"},
      {0, 69, "Alt+      0  69"},
      {0, 70, "Alt+      0  70"},
      {0, 74, "Alt+      0  74"},
      {0, 76, "Alt+      0  76"},
      {0, 78, "Alt+      0  78"},
      {0, 133, "Alt+      0 133"},
      {0, 255, "Alt+      0 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ascii " << int{c.ascii} << ", scan " << int{c.scan});
    // The row is filled again for each case, because a field of 15 characters would otherwise
    // leave the last cell of a longer one before it in view.
    FillRow(10, '#');
    ShowKeyName(3, 10, c.ascii, c.scan);
    // A field of 16 characters fills columns 3..18 and gives 19; the short form fills 3..17 and
    // gives 18.
    const int end = 3 + static_cast<int>(c.field.size());  // first column after the field
    EXPECT_EQ(Text(1, end, 10), "##" + c.field + "#");
    // The cursor column counts from 0, so column 19 on the screen is 18 here.
    EXPECT_EQ(TheScreen().cursorCol, end - 1) << "the output cursor stands after the field";
    EXPECT_EQ(TheScreen().cursorRow, 9);
  }
}

// Ticks are 1/18 s: 8 ticks are 0.44 s and show as 0.4, 9 are exactly 0.5, and 17 are 0.94 and
// show as 0.9. The two largest values, 3640.78 s and 3640.83 s, both round to 3640.8.
TEST_F(KeyNamesTest, TheSecondsColumnRoundsToTheNearestTenth) {
  struct Case {
    std::uint16_t ticks;
    std::string times;  // columns 19..31
  };
  const Case cases[] = {
      {0, "     0    0.0"},     {1, "     1    0.1"},     {8, "     8    0.4"},
      {9, "     9    0.5"},     {10, "    10    0.6"},    {17, "    17    0.9"},
      {36, "    36    2.0"},    {1799, "  1799   99.9"},  {1800, "  1800  100.0"},
      {65534, " 65534 3640.8"}, {65535, " 65535 3640.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ticks " << c.ticks);
    FillRow(10, '#');
    RowText(10, KeyRecord{'a', 0x1E, c.ticks});
    // Two cells of fill, 16 of the key field, 6 of ticks and 7 of seconds end at column 31, so
    // column 32 must still hold the fill.
    EXPECT_EQ(Text(1, 32, 10), "##a         97  30" + c.times + "#");
  }
}

// The time columns follow straight after the name field instead of standing at a fixed column.
// With a name of 15 characters they begin at column 18 and end at 30, which leaves two cells of
// fill at the end of the compared text instead of one.
TEST_F(KeyNamesTest, AShortNameLeavesColumn31AsItWas) {
  FillRow(10, '#');
  RowText(10, KeyRecord{0, 15, 36});  // Shift+Tab
  EXPECT_EQ(Text(1, 32, 10), "##Alt+      0  15    36    2.0##");
}

TEST_F(KeyNamesTest, NamesAreWrittenInTheCurrentAttribute) {
  FillRow(10, '#');
  // The whole row is reversed first, so a cell that RowText writes without setting its attribute
  // would stay reversed and show up in the map.
  for (int x = 1; x <= 80; ++x) SetCellAttr(x - 1, 9, ReverseAttr);
  RowText(10, KeyRecord{'a', 0x1E, 0});
  // The 29 cells are columns 3..31, the key field and the time columns together; the two cells on
  // either side keep the reverse attribute.
  EXPECT_EQ(AttrMap(10, 1, 33), "##" + std::string(29, '.') + "##");
}

}  // namespace
}  // namespace keyseq::test
