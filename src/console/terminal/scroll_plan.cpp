#include "console/scroll_plan.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace keyseq {
namespace {

// A row of cells, each as one 16-bit number, so that counting the cells two
// rows have alike is a loop the compiler makes wide.
using PackedRow = std::array<std::uint16_t, ScreenWidth>;

PackedRow Pack(const Cell* cells) {
  static_assert(sizeof(Cell) == 2);  // two bytes without padding
  PackedRow row;
  std::memcpy(row.data(), cells, sizeof row);
  return row;
}

// Whether every attribute looks like itself (colour): a cell's shown form then
// differs from it only where its code is 00h.
bool SameLooks(const Looks& looks) {
  static constexpr Looks Same = [] {
    Looks same{};
    for (std::size_t attr = 0; attr < same.size(); ++attr)
      same[attr] = static_cast<std::uint8_t>(attr);
    return same;
  }();
  return std::memcmp(looks.data(), Same.data(), sizeof Same) == 0;
}

// A row of the buffer in ShownCell form. With `sameLooks` a loop the compiler
// makes wide; otherwise each attribute is looked up.
PackedRow PackShown(const Cell* cells, const Looks& looks, bool sameLooks) {
  if (sameLooks) {
    PackedRow row = Pack(cells);
    constexpr std::uint16_t CodeBits = std::endian::native == std::endian::little ? 0x00FF : 0xFF00;
    constexpr std::uint16_t Blank = std::endian::native == std::endian::little ? 0x0020 : 0x2000;
    for (std::uint16_t& cell : row) cell = (cell & CodeBits) == 0 ? cell | Blank : cell;
    return row;
  }
  std::array<Cell, ScreenWidth> shown;
  for (int col = 0; col < ScreenWidth; ++col) shown[col] = ShownCell(cells[col], looks);
  return Pack(shown.data());
}

int CountAlike(const PackedRow& a, const PackedRow& b) {
  // A 16-bit count keeps the wide loop in 16-bit lanes; it holds ScreenWidth.
  std::uint16_t alike = 0;
  for (int col = 0; col < ScreenWidth; ++col) alike += a[col] == b[col] ? 1 : 0;
  return alike;
}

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

void RowsChanged(const Cells& frame, const Cells& rendered, int top, int bottom,
                 ChangedRows& changed) {
  for (int row = top; row <= bottom; ++row) {
    changed[static_cast<std::size_t>(row)] =
        std::memcmp(RowOf(frame, row), RowOf(rendered, row), sizeof(Cell) * ScreenWidth) != 0;
  }
}

ChangedRows RowsChanged(const Cells& frame, const Cells& rendered) {
  ChangedRows changed;
  RowsChanged(frame, rendered, 0, ScreenHeight - 1, changed);
  return changed;
}

std::optional<ScrollPlan> PlanScroll(const Cells& frame, const Cells& rendered,
                                     const ChangedRows& changed, const Looks& looks) {
  // The span of rows that changed since the last frame, the top row left out.
  int first = ScreenHeight;
  int last = -1;
  for (int row = 1; row < ScreenHeight; ++row) {
    if (changed[static_cast<std::size_t>(row)]) {
      first = std::min(first, row);
      last = row;
    }
  }
  if (last <= first) return std::nullopt;

  // Each row of the span as the frame wants it and as the terminal shows it;
  // a row that did not change shows as it is wanted.
  const bool sameLooks = SameLooks(looks);
  std::array<PackedRow, ScreenHeight> wantedRows;
  std::array<PackedRow, ScreenHeight> shownRows;
  for (int row = first; row <= last; ++row) {
    const auto index = static_cast<std::size_t>(row);
    wantedRows[index] = PackShown(RowOf(frame, row), looks, sameLooks);
    shownRows[index] =
        changed[index] ? PackShown(RowOf(rendered, row), looks, sameLooks) : wantedRows[index];
  }
  std::array<Cell, ScreenWidth> blankCells;
  blankCells.fill(ShownCell(Cell{0x20, NormalAttr}, looks));
  const PackedRow blank = Pack(blankCells.data());
  std::array<RowFit, ScreenHeight> fits{};
  for (int row = first; row <= last; ++row) {
    const auto index = static_cast<std::size_t>(row);
    const PackedRow& wanted = wantedRows[index];
    RowFit& fit = fits[index];
    fit.stay = CountAlike(wanted, shownRows[index]);
    // At the ends of the span the rows above and below go unused.
    if (row > first) fit.fromAbove = CountAlike(wanted, shownRows[index - 1]);
    if (row < last) fit.fromBelow = CountAlike(wanted, shownRows[index + 1]);
    fit.blank = CountAlike(wanted, blank);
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
