// Planning a scroll, on cells alone: which band of rows the terminal should
// move, in which direction, and what that gains.
#include "console/scroll_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>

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
  return PlanScroll(frame, shown, RowsChanged(frame, shown), ColourLooks());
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
  EXPECT_EQ(PlanScroll(frame, shown, RowsChanged(frame, shown), monochrome), std::nullopt);

  // The buffer's row 11 holds 00h cells, which the terminal shows as 20h.
  // Rows 3..11 move up: the 00h row that lands on row 10 is as right as the
  // blank row a scroll of rows 3..10 brings in, and that shorter band wins.
  Cells rendered = shown;
  FillRow(rendered, 11, Cell{0x00, NormalAttr});
  frame = rendered;
  for (int row = 3; row <= 10; ++row) {
    for (int col = 0; col < ScreenWidth; ++col) {
      frame[static_cast<std::size_t>(row * ScreenWidth + col)] =
          rendered[static_cast<std::size_t>((row + 1) * ScreenWidth + col)];
    }
  }
  FillRow(frame, 11, NewText);
  const std::optional<ScrollPlan> plan =
      PlanScroll(frame, rendered, RowsChanged(frame, rendered), ColourLooks());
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

// The cells of rows top..bottom of `frame` that a scroll of them makes right
// on a terminal showing `shown`, less those it makes wrong.
int GainByDefinition(const Cells& frame, const Cells& shown, const Looks& looks, int top,
                     int bottom, bool up) {
  const auto At = [](const Cells& cells, int row, int col) {
    return cells[static_cast<std::size_t>(row * ScreenWidth + col)];
  };
  const Cell blank = ShownCell(Blank, looks);
  int gain = 0;
  for (int row = top; row <= bottom; ++row) {
    const bool incoming = row == (up ? bottom : top);
    for (int col = 0; col < ScreenWidth; ++col) {
      const Cell wanted = ShownCell(At(frame, row, col), looks);
      const Cell after =
          incoming ? blank : ShownCell(At(shown, up ? row + 1 : row - 1, col), looks);
      gain += (after == wanted ? 1 : 0) - (ShownCell(At(shown, row, col), looks) == wanted ? 1 : 0);
    }
  }
  return gain;
}

// The plan by its definition, band by band: the cells of rows top..bottom
// that a scroll makes right less those it makes wrong, the band within the
// rows that changed (the top row left out), the first of the best in the order
// topmost band, shorter band, up.
std::optional<ScrollPlan> PlanByDefinition(const Cells& frame, const Cells& rendered,
                                           const Cells& shown, const Looks& looks) {
  const auto At = [](const Cells& cells, int row, int col) {
    return cells[static_cast<std::size_t>(row * ScreenWidth + col)];
  };
  int first = ScreenHeight;
  int last = -1;
  for (int row = 1; row < ScreenHeight; ++row) {
    for (int col = 0; col < ScreenWidth; ++col) {
      if (At(frame, row, col) != At(rendered, row, col)) {
        first = std::min(first, row);
        last = row;
      }
    }
  }
  std::optional<ScrollPlan> best;
  for (int top = first; top < last; ++top) {
    for (int bottom = top + 1; bottom <= last; ++bottom) {
      for (const bool up : {true, false}) {
        const int gain = GainByDefinition(frame, shown, looks, top, bottom, up);
        if (gain > (best ? best->gain : 0)) best = ScrollPlan{top, bottom, up, gain};
      }
    }
  }
  return best;
}

// Screens of few letters, moved and changed at random, so that ties are many:
// the plan is always the one of the definition.
TEST(PlanScroll, IsThePlanOfItsDefinition) {
  std::mt19937 random(19);
  const auto Below = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  const Looks looks = ColourLooks();
  for (int round = 0; round < 1000; ++round) {
    // Rows of three kinds, every other round with cells of their own too.
    Cells shown{};
    for (int row = 0; row < ScreenHeight; ++row) {
      FillRow(shown, row, Cell{static_cast<std::uint8_t>("AB "[Below(3)]), NormalAttr});
    }
    if (round % 2 == 0) {
      for (Cell& cell : shown) {
        if (Below(4) == 0) cell = Cell{static_cast<std::uint8_t>("AB "[Below(3)]), NormalAttr};
      }
    }
    Cells frame = shown;
    // A band moved one line, then a few cells changed.
    const int top = 1 + Below(ScreenHeight - 2);
    const int bottom = top + 1 + Below(ScreenHeight - 1 - top);
    const auto Row = [](Cells& cells, int row) {
      return cells.begin() + static_cast<std::ptrdiff_t>(row * ScreenWidth);
    };
    if (Below(2) == 0) {
      std::copy(Row(shown, top + 1), Row(shown, bottom + 1), Row(frame, top));
    } else {
      std::copy(Row(shown, top), Row(shown, bottom), Row(frame, top + 1));
    }
    for (int n = Below(4) * Below(40); n > 0; --n) {
      frame[static_cast<std::size_t>(Below(ScreenWidth * ScreenHeight))] =
          Cell{static_cast<std::uint8_t>("AB "[Below(3)]), NormalAttr};
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(PlanScroll(frame, shown, RowsChanged(frame, shown), looks),
              PlanByDefinition(frame, shown, shown, looks));
  }
}

// The screen's own scroll of a band, weighed: the better of the band and the
// band without the row that came in, by their definition (a tie to the band
// that starts higher, then to the shorter), on screens moved by that scroll
// and changed at random, in colour and in monochrome. The screens hold no 00h:
// in colour the weighing compares cells as they are.
TEST(WeighScroll, IsTheBetterOfTheBandAndTheBandWithoutTheRowThatCameIn) {
  std::mt19937 random(23);
  const auto Below = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  Looks monochrome{};
  for (int attr = 0; attr < 256; ++attr)
    monochrome[static_cast<std::size_t>(attr)] = attr >> 4 != 0;
  const auto Letter = [&] {
    return Cell{static_cast<std::uint8_t>("AB "[Below(3)]),
                Below(3) == 0 ? ReverseAttr : NormalAttr};
  };
  for (int round = 0; round < 1000; ++round) {
    const bool colour = round % 2 == 0;
    const Looks looks = colour ? ColourLooks() : monochrome;
    Cells shown{};
    for (int row = 0; row < ScreenHeight; ++row) FillRow(shown, row, Letter());
    for (Cell& cell : shown) {
      if (Below(4) == 0) cell = Letter();
    }
    const WindowScroll scroll{1 + Below(ScreenHeight - 2), 0, Below(2) == 0};
    const int top = scroll.top;
    const int bottom = top + 1 + Below(ScreenHeight - 1 - top);
    Cells frame = shown;
    const auto Row = [](Cells& cells, int row) {
      return cells.begin() + static_cast<std::ptrdiff_t>(row * ScreenWidth);
    };
    if (scroll.up) {
      std::copy(Row(shown, top + 1), Row(shown, bottom + 1), Row(frame, top));
    } else {
      std::copy(Row(shown, top), Row(shown, bottom), Row(frame, top + 1));
    }
    for (int n = Below(4) * Below(40); n > 0; --n) {
      frame[static_cast<std::size_t>(Below(ScreenWidth * ScreenHeight))] = Letter();
    }
    std::optional<ScrollPlan> expected;
    const int whole = GainByDefinition(frame, shown, looks, top, bottom, scroll.up);
    if (whole > 0) expected = ScrollPlan{top, bottom, scroll.up, whole};
    if (bottom - top >= 2) {
      const int shorterTop = scroll.up ? top : top + 1;
      const int shorterBottom = scroll.up ? bottom - 1 : bottom;
      const int shorter =
          GainByDefinition(frame, shown, looks, shorterTop, shorterBottom, scroll.up);
      if (shorter > 0 && (!expected || shorter > whole || (shorter == whole && scroll.up))) {
        expected = ScrollPlan{shorterTop, shorterBottom, scroll.up, shorter};
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(WeighScroll(frame, shown, RowsChanged(frame, shown), looks,
                          WindowScroll{top, bottom, scroll.up}),
              expected);
  }
}

// A band the terminal must not scroll, or cannot: none.
TEST(WeighScroll, RefusesABandFromTheTopRowOrOfOneRow) {
  const Cells shown = Lettered();
  Cells frame = shown;
  MoveUp(frame, 0, 10, NewText);
  const ChangedRows changed = RowsChanged(frame, shown);
  EXPECT_EQ(WeighScroll(frame, shown, changed, ColourLooks(), WindowScroll{0, 10, true}),
            std::nullopt);
  EXPECT_EQ(WeighScroll(frame, shown, changed, ColourLooks(), WindowScroll{5, 5, true}),
            std::nullopt);
  EXPECT_EQ(WeighScroll(frame, shown, changed, ColourLooks(), WindowScroll{5, ScreenHeight, true}),
            std::nullopt);
}

}  // namespace
}  // namespace keyseq::test
