// Planning a scroll, on cells alone: which band of rows the terminal should
// move, in which direction, and what that gains.
#include "console/scroll_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace keyseq {

void PrintTo(const ScrollPlan& plan, std::ostream* out) {
  *out << (plan.up ? "up" : "down") << " over rows " << plan.top << ".." << plan.bottom << ", gain "
       << plan.gain;
}

}  // namespace keyseq

namespace keyseq::test {
namespace {

// The looks of a colour terminal: each attribute looks as itself.
Looks ColourLooks() {
  Looks looks{};
  for (int attr = 0; attr < 256; ++attr) looks[static_cast<std::size_t>(attr)] = attr;
  return looks;
}

void FillRow(Cells& cells, int row, Cell cell) {
  for (int col = 0; col < ScreenWidth; ++col) {
    cells[static_cast<std::size_t>(row * ScreenWidth + col)] = cell;
  }
}

// A screen whose row r is the letter 'A' + r in every column: no two rows
// alike, none blank.
Cells Lettered() {
  Cells cells{};
  for (int row = 0; row < ScreenHeight; ++row) {
    FillRow(cells, row, Cell{static_cast<std::uint8_t>('A' + row), NormalAttr});
  }
  return cells;
}

// The terminal shows the lettered screen; the frame is that screen changed
// by `change`. The buffer's last frame is what the terminal shows.
std::optional<ScrollPlan> PlanAfter(void (*change)(Cells&)) {
  const Cells shown = Lettered();
  Cells frame = shown;
  change(frame);
  return PlanScroll(frame, shown, shown, ColourLooks());
}

// Rows top..bottom moved by one line; the row that comes in is `fresh`.
void MoveUp(Cells& cells, int top, int bottom, Cell fresh) {
  for (int row = top; row < bottom; ++row) {
    FillRow(cells, row, Cell{static_cast<std::uint8_t>('A' + row + 1), NormalAttr});
  }
  FillRow(cells, bottom, fresh);
}
void MoveDown(Cells& cells, int top, int bottom, Cell fresh) {
  for (int row = top + 1; row <= bottom; ++row) {
    FillRow(cells, row, Cell{static_cast<std::uint8_t>('A' + row - 1), NormalAttr});
  }
  FillRow(cells, top, fresh);
}

constexpr Cell Blank{0x20, NormalAttr};
constexpr Cell NewText{'*', NormalAttr};

TEST(PlanScroll, FindsTheBandThatMovedAndWhatItGains) {
  struct Case {
    const char* what;
    void (*change)(Cells&);
    std::optional<ScrollPlan> expected;
  };
  const Case cases[] = {
      {"nothing changed", [](Cells&) {}, std::nullopt},
      {"rows 3..22 moved up, a blank row came in", [](Cells& c) { MoveUp(c, 3, 22, Blank); },
       // Every cell of the band is made right.
       ScrollPlan{3, 22, true, 20 * ScreenWidth}},
      {"rows 3..22 moved up, a new row came in", [](Cells& c) { MoveUp(c, 3, 22, NewText); },
       // The incoming row is wrong either way: written after the scroll.
       ScrollPlan{3, 22, true, 19 * ScreenWidth}},
      {"rows 3..22 moved down, a new row came in", [](Cells& c) { MoveDown(c, 3, 22, NewText); },
       ScrollPlan{3, 22, false, 19 * ScreenWidth}},
      {"the whole screen moved up: never a region from the top row",
       [](Cells& c) { MoveUp(c, 0, 24, Blank); },
       // Row 0 is rewritten; rows 1..24 scroll.
       ScrollPlan{1, 24, true, 24 * ScreenWidth}},
      {"one row rewritten, nothing moved", [](Cells& c) { FillRow(c, 7, NewText); }, std::nullopt},
      {"a row copied from the one below it, which stays: a scroll makes one right and one wrong",
       [](Cells& c) {
         FillRow(c, 7, Cell{'A' + 8, NormalAttr});
         FillRow(c, 9, NewText);
       },
       std::nullopt},
      {"rows 10..12 moved up, rows around them rewritten",
       [](Cells& c) {
         FillRow(c, 5, NewText);
         MoveUp(c, 10, 12, NewText);
         FillRow(c, 20, NewText);
       },
       // Only the moved rows are worth it: rows 10 and 11 come right.
       ScrollPlan{10, 12, true, 2 * ScreenWidth}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ScrollPlan> plan = PlanAfter(c.change);
    EXPECT_EQ(plan, c.expected);
  }
}

// Rows that changed only in the buffer's bytes, not in what the terminal
// shows, gain nothing by a scroll: 00h looks as 20h, and on a monochrome
// terminal attributes of the same look are alike.
TEST(PlanScroll, CountsCellsAsTheTerminalShowsThem) {
  Looks monochrome{};  // every attribute looks the same
  const Cells shown = Lettered();
  Cells frame = shown;
  FillRow(frame, 4, Cell{'A' + 4, 0x1E});
  FillRow(frame, 5, Cell{'A' + 5, 0x70});
  EXPECT_EQ(PlanScroll(frame, shown, shown, monochrome), std::nullopt);

  // The buffer's row 11 holds 00h cells, which the terminal shows as 20h.
  // Rows 3..11 move up: the 00h row that lands on row 10 is as right as the
  // blank row a scroll of rows 3..10 brings in, and that shorter band wins.
  Cells rendered = shown;
  FillRow(rendered, 11, Cell{0x00, NormalAttr});
  Cells terminal = shown;
  FillRow(terminal, 11, Blank);
  frame = rendered;
  for (int row = 3; row <= 10; ++row) {
    for (int col = 0; col < ScreenWidth; ++col) {
      frame[static_cast<std::size_t>(row * ScreenWidth + col)] =
          rendered[static_cast<std::size_t>((row + 1) * ScreenWidth + col)];
    }
  }
  FillRow(frame, 11, NewText);
  const std::optional<ScrollPlan> plan = PlanScroll(frame, rendered, terminal, ColourLooks());
  EXPECT_EQ(plan, (ScrollPlan{3, 10, true, 8 * ScreenWidth}));
}

// Of scrolls that gain the same, the band that starts highest wins.
TEST(PlanScroll, BreaksTiesTowardsTheTopmostBand) {
  const std::optional<ScrollPlan> plan = PlanAfter([](Cells& c) {
    MoveUp(c, 4, 6, NewText);
    MoveUp(c, 14, 16, NewText);
  });
  EXPECT_EQ(plan, (ScrollPlan{4, 6, true, 2 * ScreenWidth}));
}

}  // namespace
}  // namespace keyseq::test
