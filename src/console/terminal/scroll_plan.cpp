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

// With the looks of a colour terminal (SameLooks), a cell as one 16-bit number
// in its shown form: code 00h as 20h.
constexpr std::uint16_t ShownBits(std::uint16_t cell) {
  constexpr std::uint16_t CodeBits = std::endian::native == std::endian::little ? 0x00FF : 0xFF00;
  constexpr std::uint16_t Blank = std::endian::native == std::endian::little ? 0x0020 : 0x2000;
  return static_cast<std::uint16_t>(cell | ((cell & CodeBits) == 0 ? Blank : 0));
}

// Puts a row of the buffer in ShownCell form into `row`. With `sameLooks` a
// loop the compiler makes wide; otherwise each attribute is looked up.
void PackShown(const Cell* cells, const Looks& looks, bool sameLooks, PackedRow& row) {
  static_assert(sizeof(Cell) == 2);  // two bytes without padding
  if (sameLooks) {
    const PackedRow bits = Pack(cells);
    for (int col = 0; col < ScreenWidth; ++col) {
      row[static_cast<std::size_t>(col)] = ShownBits(bits[static_cast<std::size_t>(col)]);
    }
    return;
  }
  std::array<Cell, ScreenWidth> shown;
  for (int col = 0; col < ScreenWidth; ++col) shown[col] = ShownCell(cells[col], looks);
  std::memcpy(row.data(), shown.data(), sizeof row);
}

int CountAlike(const PackedRow& a, const PackedRow& b) {
  // A 16-bit count keeps the wide loop in 16-bit lanes; it holds ScreenWidth.
  std::uint16_t alike = 0;
  for (int col = 0; col < ScreenWidth; ++col) alike += a[col] == b[col] ? 1 : 0;
  return alike;
}

// How many cells of the rows `a` and `b` of the buffer look alike on the
// terminal, for rows compared once or twice. With the looks of a colour
// terminal the cells are compared as they are, without their shown form: a
// code 00h and a blank in the same colours, which look alike, count as unlike.
// The screen seldom holds 00h, and that only blurs an estimate.
int CountAlikeCells(const Cell* a, const Cell* b, const Looks& looks, bool sameLooks) {
  if (sameLooks) return CountAlike(Pack(a), Pack(b));
  PackedRow x;
  PackedRow y;
  PackShown(a, looks, false, x);
  PackShown(b, looks, false, y);
  return CountAlike(x, y);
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
    PackShown(RowOf(frame, row), looks, sameLooks, wantedRows[index]);
    if (changed[index]) {
      PackShown(RowOf(rendered, row), looks, sameLooks, shownRows[index]);
    } else {
      shownRows[index] = wantedRows[index];
    }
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

  // Of the scrolls of bands first <= top < bottom <= last, the one of most
  // gain, the topmost band then the shorter then up winning a tie: one pass
  // over the bottom row, each direction keeping its best top so far (a prefix
  // of gains), then the better of the two directions.
  std::optional<ScrollPlan> best;
  const auto Consider = [&best](const ScrollPlan& plan) {
    if (plan.gain <= 0) return;
    if (!best || plan.gain > best->gain ||
        (plan.gain == best->gain &&
         (plan.top < best->top || (plan.top == best->top && plan.bottom < best->bottom)))) {
      best = plan;
    }
  };
  // Up over top..bottom gains sum(top..bottom-1 of fromBelow - stay) plus
  // blank - stay at the bottom; down gains blank - stay at the top plus
  // sum(top+1..bottom of fromAbove - stay). With prefix sums through row r,
  // the part that depends on top is the largest seen for top < bottom.
  int upSum = 0;        // sum of fromBelow - stay over first..bottom-1
  int downSum = 0;      // sum of fromAbove - stay over first+1..bottom
  int upBestStart = 0;  // the largest -(sum of fromBelow - stay over first..top-1)
  int upBestTop = first;
  int downBestStart = Fit(first).blank - Fit(first).stay;  // the largest blank - stay - sum to top
  int downBestTop = first;
  std::optional<ScrollPlan> up;
  std::optional<ScrollPlan> down;
  const auto Keep = [](std::optional<ScrollPlan>& kept, const ScrollPlan& plan) {
    // Bottoms come in order, so a tie keeps the earlier, shorter band unless
    // the later one starts higher.
    if (!kept || plan.gain > kept->gain || (plan.gain == kept->gain && plan.top < kept->top)) {
      kept = plan;
    }
  };
  for (int bottom = first + 1; bottom <= last; ++bottom) {
    upSum += Fit(bottom - 1).fromBelow - Fit(bottom - 1).stay;
    downSum += Fit(bottom).fromAbove - Fit(bottom).stay;
    Keep(up, {upBestTop, bottom, true, upSum + upBestStart + Fit(bottom).blank - Fit(bottom).stay});
    Keep(down, {downBestTop, bottom, false, downBestStart + downSum});
    // The band's top may be this row from the next bottom on.
    const int upStart = -upSum;
    if (upStart > upBestStart) {
      upBestStart = upStart;
      upBestTop = bottom;
    }
    const int downStart = Fit(bottom).blank - Fit(bottom).stay - downSum;
    if (downStart > downBestStart) {
      downBestStart = downStart;
      downBestTop = bottom;
    }
  }
  if (up) Consider(*up);
  if (down) {
    // Up wins a tie of the same band.
    if (!(best && best->gain == down->gain && best->top == down->top &&
          best->bottom == down->bottom)) {
      Consider(*down);
    }
  }
  return best;
}

std::optional<ScrollPlan> WeighScroll(const Cells& frame, const Cells& rendered,
                                      const ChangedRows& changed, const Looks& looks,
                                      const WindowScroll& scroll) {
  const int top = scroll.top;
  const int bottom = scroll.bottom;
  const bool up = scroll.up;
  if (top < 1 || bottom <= top || bottom >= ScreenHeight) return std::nullopt;

  const bool sameLooks = SameLooks(looks);
  std::array<Cell, ScreenWidth> blank;
  blank.fill(Cell{0x20, NormalAttr});
  const auto Alike = [&](int row, const Cell* cells) {
    return CountAlikeCells(RowOf(frame, row), cells, looks, sameLooks);
  };
  // A row that did not change shows as it is wanted.
  const auto Stay = [&](int row) {
    return changed[static_cast<std::size_t>(row)] ? Alike(row, RowOf(rendered, row)) : ScreenWidth;
  };
  const auto Moved = [&](int row) { return Alike(row, RowOf(rendered, up ? row + 1 : row - 1)); };

  // The row that comes in, and the one beside it within the band.
  const int incoming = up ? bottom : top;
  const int next = up ? bottom - 1 : top + 1;
  int others = 0;  // what the rows of the band but those two gain by moving
  for (int row = top; row <= bottom; ++row) {
    if (row != incoming && row != next) others += Moved(row) - Stay(row);
  }
  const int nextStay = Stay(next);
  const ScrollPlan whole{
      top, bottom, up,
      others + Moved(next) - nextStay + Alike(incoming, blank.data()) - Stay(incoming)};
  std::optional<ScrollPlan> best;
  if (whole.gain > 0) best = whole;
  if (bottom - top >= 2) {
    // The band without the row that came in: `next` comes in, `incoming` stays.
    const ScrollPlan shorter{up ? top : top + 1, up ? bottom - 1 : bottom, up,
                             others + Alike(next, blank.data()) - nextStay};
    // A tie goes to the band that starts higher, then to the shorter one.
    if (shorter.gain > 0 &&
        (!best || shorter.gain > best->gain || (shorter.gain == best->gain && up))) {
      best = shorter;
    }
  }
  return best;
}

}  // namespace keyseq
