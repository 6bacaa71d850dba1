#include "console/scroll_plan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace keyseq {
namespace {

// For one row: how many of its cells would be right as the terminal shows
// them, with the row above or below moved in, or blank.
struct RowFit {
  int stay = 0;
  int fromAbove = 0;
  int fromBelow = 0;
  int blank = 0;
};

const Cell* RowOf(const Cells& cells, int row) {
  return &cells[static_cast<std::size_t>(row * ScreenWidth)];
}

}  // namespace

std::optional<ScrollPlan> PlanScroll(const Cells& frame, const Cells& rendered, const Cells& shown,
                                     const Looks& looks) {
  // The span of rows that changed since the last frame, the top row left out.
  int first = ScreenHeight;
  int last = -1;
  for (int row = 1; row < ScreenHeight; ++row) {
    // Cells are two bytes without padding: comparing their bytes compares them.
    static_assert(sizeof(Cell) == 2);
    if (std::memcmp(RowOf(frame, row), RowOf(rendered, row), sizeof(Cell) * ScreenWidth) != 0) {
      first = std::min(first, row);
      last = row;
    }
  }
  if (last <= first) return std::nullopt;

  std::array<RowFit, ScreenHeight> fits{};
  const Cell blank = ShownCell(Cell{0x20, NormalAttr}, looks);
  for (int row = first; row <= last; ++row) {
    RowFit& fit = fits[static_cast<std::size_t>(row)];
    const Cell* cells = RowOf(frame, row);
    const Cell* here = RowOf(shown, row);
    // The rows above and below; at the ends of the span the row itself, where
    // those counts go unused.
    const Cell* above = row > first ? RowOf(shown, row - 1) : here;
    const Cell* below = row < last ? RowOf(shown, row + 1) : here;
    for (int col = 0; col < ScreenWidth; ++col) {
      const Cell wanted = ShownCell(cells[col], looks);
      fit.stay += wanted == here[col] ? 1 : 0;
      fit.fromAbove += wanted == above[col] ? 1 : 0;
      fit.fromBelow += wanted == below[col] ? 1 : 0;
      fit.blank += wanted == blank ? 1 : 0;
    }
  }
  const auto Fit = [&fits](int row) -> const RowFit& {
    return fits[static_cast<std::size_t>(row)];
  };

  std::optional<ScrollPlan> best;
  const auto Consider = [&best](const ScrollPlan& plan) {
    if (plan.gain > (best ? best->gain : 0)) best = plan;
  };
  for (int top = first; top < last; ++top) {
    int upAbove = 0;  // up: the gain of rows top..bottom-1, each taking the row below
    int down = Fit(top).blank - Fit(top).stay;  // down: the gain of rows top..bottom
    for (int bottom = top + 1; bottom <= last; ++bottom) {
      upAbove += Fit(bottom - 1).fromBelow - Fit(bottom - 1).stay;
      down += Fit(bottom).fromAbove - Fit(bottom).stay;
      Consider({top, bottom, true, upAbove + Fit(bottom).blank - Fit(bottom).stay});
      Consider({top, bottom, false, down});
    }
  }
  return best;
}

}  // namespace keyseq
