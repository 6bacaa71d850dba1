// The status cells of row 1, columns 40..80: where the bar is, the count, the
// length, the changed mark and the real-time mark, drawn only when they change.
#include "editor/status_cells.hpp"

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

class StatusCellsTest : public EditorTest {
 protected:
  static std::string Status() { return HeadlessConsole::Text(40, 80, 1); }
  std::optional<int> Command(CommandKey command) {
    console.Command(command);
    return Loop({});
  }
};

TEST_F(StatusCellsTest, TheirTextAtTheEdges) {
  const struct {
    const char* name;
    int count;           // generated records
    std::uint16_t step;  // their times' step
    int at;              // record under the bar, 0-based
    std::string status;
  } rows[] = {
      {"an empty list", 0, 9, 0, "   end / 0        0.0 s                  "},
      {"one record: no length", 1, 9, 0, "     1 / 1        0.0 s                  "},
      {"the bar on record 12 of 34", 34, 18, 11, "    12 / 34      33.0 s                  "},
      {"the append position of a full list", 15000, 4, 15000,
       "   end / 15000 3333.1 s                  "},
      {"the last record of a full list", 15000, 4, 14999,
       " 15000 / 15000 3333.1 s                  "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Start();
    FillList(row.count, row.step);
    const int top = row.at < 21 ? 0 : row.at - 20;
    PlaceBar(row.at, 3 + row.at - top);
    Loop({});
    EXPECT_EQ(Status(), row.status);
  }
}

TEST_F(StatusCellsTest, TheLengthRunsFromTheFirstTimeToTheLast) {
  const struct {
    std::uint16_t first, last;
    const char* seconds;
  } rows[] = {
      {0, 65535, "3640.8 s"},  // the longest
      {1, 65535, "3640.8 s"}, {2, 65535, "3640.7 s"}, {100, 118, "   1.0 s"},
      {118, 100, "   0.0 s"},  // a last time before the first: nothing to play
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + " to " + std::to_string(row.last));
    Start();
    SetList({{'a', 30, row.first}, {'b', 48, 7}, {'c', 46, row.last}});
    Loop({});
    EXPECT_EQ(Text(54, 63, 1), std::string(" ") + row.seconds + " ");
  }
}

TEST_F(StatusCellsTest, TheChangedAndRealTimeMarks) {
  Start();
  FillList(3);
  Loop({});
  EXPECT_EQ(Status(), "     1 / 3        1.0 s                  ");
  Loop({LetterKey('z')});
  EXPECT_EQ(Status(), "     2 / 3        1.0 s changed          ");
  Command(CommandKey::RealTimeToggle);
  EXPECT_EQ(Status(), "     2 / 3        1.0 s changed real time");
  Command(CommandKey::Undo);
  EXPECT_EQ(Status(), "     1 / 3        1.0 s         real time");
  Command(CommandKey::RealTimeToggle);
  EXPECT_EQ(Status(), "     1 / 3        1.0 s                  ");
}

// A key that changes nothing they show leaves them unwritten; a change writes
// the cells that changed.
TEST_F(StatusCellsTest, TheyAreWrittenOnlyWhenTheyChange) {
  Start();
  FillList(30);
  Loop({});
  // Not the editor's: shows which cells are written.
  WriteAt(41, 1, "#####");
  WriteAt(75, 1, "#####");
  Loop({keys::F5, keys::Esc, keys::Up});  // the bar on the first record stays
  EXPECT_EQ(Text(41, 45, 1), "#####");
  Loop({keys::Down});
  EXPECT_EQ(Status(), " ####2 / 30      14.5 s            ##### ");
  Loop({keys::Down, LetterKey('q')});
  EXPECT_EQ(Status(), " ####4 / 30      14.5 s changed    ##### ");
}

}  // namespace
}  // namespace keyseq::test
