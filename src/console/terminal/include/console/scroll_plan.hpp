// Planning a scroll for the renderer. When a frame shows a band of rows moved
// by one line up or down from what the terminal shows, letting the terminal
// move them (a scrolling region) leaves fewer cells to write. The plan is a
// pure step on cells: it knows no terminal and no bytes; the renderer weighs
// the cells it gains against the bytes of the scroll.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/video_buffer.hpp"

namespace keyseq {

// How each attribute looks on the terminal: attributes whose looks compare
// equal look alike (see Renderer).
using Looks = std::array<std::uint8_t, 256>;

// A cell of the buffer as the terminal shows it: 00h as 20h, which looks the
// same, and its attribute's look.
constexpr Cell ShownCell(Cell cell, const Looks& looks) {
  return Cell{cell.ch == 0 ? std::uint8_t{0x20} : cell.ch, looks[cell.attr]};
}

// A scroll of rows top..bottom (0-based, 0 < top < bottom < ScreenHeight) by
// one line. Up: each row but the bottom one takes the row below it and the
// bottom row comes in blank; down: the top row comes in blank and the others
// take the row above.
struct ScrollPlan {
  int top = 0;
  int bottom = 0;
  bool up = true;
  int gain = 0;  // the cells the scroll makes right less those it makes wrong
  friend bool operator==(const ScrollPlan&, const ScrollPlan&) = default;
};

// Which rows of a frame differ from the buffer's cells that the terminal
// shows, row by row.
using ChangedRows = std::array<bool, ScreenHeight>;

// The rows of `frame` that differ from `rendered` (the buffer's cells of the
// frame the terminal shows). The second form sets `changed` for rows
// top..bottom alone, the others left as they are.
ChangedRows RowsChanged(const Cells& frame, const Cells& rendered);
void RowsChanged(const Cells& frame, const Cells& rendered, int top, int bottom,
                 ChangedRows& changed);

// The scroll that makes the most cells of `frame` right, or nullopt when none
// makes more right than wrong. `rendered` is the buffer's cells of the frame
// the terminal shows (moved with any scroll since): the terminal shows each
// as its ShownCell. `changed` tells the rows of `frame` that differ from it
// (see RowsChanged). A row that comes in is blank in the normal attribute.
// The band lies within the rows that changed and never takes in the top row:
// a scrolling region from the top row pushes a line into the scrollback of
// some terminals. Of scrolls that gain the same, the one whose band starts
// highest wins, then the shorter band, then the one up.
std::optional<ScrollPlan> PlanScroll(const Cells& frame, const Cells& rendered,
                                     const ChangedRows& changed, const Looks& looks);

// The screen's own scroll `scroll` (when its window scrolled once since the
// last frame), weighed as PlanScroll weighs a band: the better of its band
// and its band without the row that came in (which the screen has usually
// filled since), by the same rules; nullopt when neither makes more cells
// right than wrong or the band takes in the top row. Unlike PlanScroll the
// band need not lie within the rows that changed. Far cheaper than the search.
std::optional<ScrollPlan> WeighScroll(const Cells& frame, const Cells& rendered,
                                      const ChangedRows& changed, const Looks& looks,
                                      const WindowScroll& scroll);

}  // namespace keyseq
