#include "console/renderer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "console/cp437.hpp"

namespace keyseq {
namespace {

// Monochrome looks.
constexpr std::uint8_t LookBold = 1;
constexpr std::uint8_t LookReverse = 2;
constexpr std::uint8_t LookBlink = 4;

// The PC orders colour bits blue, green, red; ANSI red, green, blue.
constexpr int AnsiColour(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

constexpr int ForegroundSgr(std::uint8_t attr) {
  return ((attr & 0x08) != 0 ? 90 : 30) + AnsiColour(attr & 7);
}
constexpr int BackgroundSgr(std::uint8_t attr) { return 40 + AnsiColour((attr >> 4) & 7); }

// The columns first..last - 1 of a row outside which its cells `now` are as
// `before` holds them; first = last when the row is the same. Compared four
// cells at a time: a frame's rows are mostly unchanged.
struct ChangedSpan {
  int first, last;
};
ChangedSpan SpanOfChange(const Cell* now, const Cell* before) {
  static_assert(sizeof(Cell) == 2 && ScreenWidth % 4 == 0);
  constexpr int Words = ScreenWidth / 4;
  const auto Word = [](const Cell* cells, int word) {
    std::uint64_t value;
    std::memcpy(&value, cells + 4 * word, sizeof value);
    return value;
  };
  int first = 0;
  while (first < Words && Word(now, first) == Word(before, first)) ++first;
  if (first == Words) return {0, 0};
  int last = Words;
  while (Word(now, last - 1) == Word(before, last - 1)) --last;
  return {4 * first, 4 * last};
}

}  // namespace

void Renderer::Sequence::Add(const char* text) {
  while (*text != '\0') bytes[static_cast<std::size_t>(size++)] = *text++;
}

void Renderer::Sequence::AddNumber(int n) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) bytes[static_cast<std::size_t>(size++)] = digits[--count];
}

void Renderer::Sequence::Add(const Sequence& other) {
  std::copy_n(other.bytes.begin(), other.size, bytes.begin() + size);
  size += other.size;
}

void Renderer::Sequence::AppendTo(std::string& out) const {
  out.append(bytes.data(), static_cast<std::size_t>(size));
}

Renderer::Renderer(bool monochrome) : monochrome_(monochrome) {
  for (int attr = 0; attr < 256; ++attr) {
    Look look = static_cast<Look>(attr);
    if (monochrome_) {
      look = 0;
      if ((attr & 0x08) != 0) look |= LookBold;
      if ((attr & 0x70) != 0) look |= LookReverse;
      if ((attr & 0x80) != 0) look |= LookBlink;
    }
    looks_[static_cast<std::size_t>(attr)] = look;
  }
  for (int code = 0; code < 256; ++code) {
    Utf8Glyph& glyph = glyphs_[static_cast<std::size_t>(code)];
    const char32_t c = UnicodeFromCp437(static_cast<std::uint8_t>(code));
    glyph.size = static_cast<std::uint8_t>(EncodeUtf8(c, std::span<char, 4>(glyph.bytes)));
  }
}

void Renderer::Invalidate() {
  invalid_ = true;
  penKnown_ = false;
  cursorKnown_ = false;
  visibility_ = Visibility::Unknown;
  shapeSet_ = false;
}

// The shortest SGR sequence that takes the terminal from the pen `from` (when
// `known`) to `to`; empty when that is no change. An unknown pen is reset first.
Renderer::Sequence Renderer::PenChange(bool known, Look from, Look to) const {
  Sequence s;
  if (known && from == to) return s;
  int params[4];
  int count = 0;
  if (!known) params[count++] = 0;
  if (monochrome_) {
    // The reset turns everything off.
    if (!known) from = 0;
    if ((to & LookBold) != (from & LookBold)) params[count++] = (to & LookBold) != 0 ? 1 : 22;
    if ((to & LookReverse) != (from & LookReverse)) {
      params[count++] = (to & LookReverse) != 0 ? 7 : 27;
    }
    if ((to & LookBlink) != (from & LookBlink)) params[count++] = (to & LookBlink) != 0 ? 5 : 25;
  } else {
    // The reset leaves the terminal's own colours: always set both.
    if (!known || ForegroundSgr(to) != ForegroundSgr(from)) params[count++] = ForegroundSgr(to);
    if (!known || BackgroundSgr(to) != BackgroundSgr(from)) params[count++] = BackgroundSgr(to);
    if (known ? (to & 0x80) != (from & 0x80) : (to & 0x80) != 0) {
      params[count++] = (to & 0x80) != 0 ? 5 : 25;
    }
  }
  s.Add("\x1B[");
  if (count == 1 && params[0] == 0) {
    // "\x1B[m": reset to the terminal's normal colours
  } else {
    for (int i = 0; i < count; ++i) {
      if (i > 0) s.Add(";");
      s.AddNumber(params[i]);
    }
  }
  s.Add("m");
  return s;
}

// The shortest sequence that moves the terminal's cursor to (row, col), 0-based;
// empty when it is there. Line feeds go down only to a row of this screen, so
// they never scroll; they are always preceded by a carriage return, so it does
// not matter whether the terminal turns them into CR LF.
Renderer::Sequence Renderer::CheapestMove(int row, int col) const {
  const auto Cup = [](int r, int c) {
    Sequence s;
    s.Add("\x1B[");
    if (r > 0) s.AddNumber(r + 1);
    if (c > 0) {
      s.Add(";");
      s.AddNumber(c + 1);
    }
    s.Add("H");  // CUP: cursor position
    return s;
  };
  // CSI n <final>, with n left out when it is 1.
  const auto Relative = [](Sequence& s, int n, const char* final) {
    s.Add("\x1B[");
    if (n != 1) s.AddNumber(n);
    s.Add(final);
  };
  // Appends the shortest way from column `from` to column `to` on one row.
  const auto Horizontal = [&Relative](Sequence& s, int from, int to) {
    if (to > from) {
      Relative(s, to - from, "C");  // CUF: cursor forward
    } else if (to < from) {
      Sequence back;
      Relative(back, from - to, "D");  // CUB: cursor backward
      Sequence home;
      home.Add("\r");
      if (to > 0) Relative(home, to, "C");
      const Sequence& shorter = home.size < back.size ? home : back;
      if (from - to <= shorter.size) {
        for (int i = to; i < from; ++i) s.Add("\b");
      } else {
        s.Add(shorter);
      }
    }
  };

  if (cursorKnown_ && row == cursorRow_ && col == cursorCol_) return Sequence{};
  Sequence best = Cup(row, col);
  if (!cursorKnown_) return best;
  const auto Consider = [&best](const Sequence& s) {
    if (s.size < best.size) best = s;
  };
  if (row == cursorRow_) {
    Sequence s;
    Horizontal(s, cursorCol_, col);
    Consider(s);
  } else if (row > cursorRow_) {
    const int down = row - cursorRow_;
    if (down < 8) {
      Sequence s;
      s.Add("\r");
      for (int i = 0; i < down; ++i) s.Add("\n");
      Horizontal(s, 0, col);
      Consider(s);
    }
    Sequence s;
    Relative(s, down, "B");  // CUD: cursor down
    Horizontal(s, cursorCol_, col);
    Consider(s);
  } else {
    Sequence s;
    Relative(s, cursorRow_ - row, "A");  // CUU: cursor up
    Horizontal(s, cursorCol_, col);
    Consider(s);
  }
  return best;
}

// The size of CheapestMove(row, col) for a move right on the cursor's row,
// counted without building the sequences: CUF, or CUP when that is shorter.
int Renderer::MoveRightSize(int row, int col) const {
  const auto Digits = [](int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; };
  const int n = col - cursorCol_;
  const int forward = 3 + (n == 1 ? 0 : Digits(n));
  const int position = 3 + (row > 0 ? Digits(row + 1) : 0) + (col > 0 ? 1 + Digits(col + 1) : 0);
  return std::min(forward, position);
}

// Bytes needed to rewrite the unchanged cells fromCol..toCol-1 of `row` from the
// terminal's pen and then to switch to the look `target`.
int Renderer::RewriteCost(const Screen& screen, int row, int fromCol, int toCol,
                          Look target) const {
  int cost = 0;
  bool known = penKnown_;
  Look pen = pen_;
  for (int col = fromCol; col < toCol; ++col) {
    const Cell& cell = screen.cells[static_cast<std::size_t>(row * ScreenWidth + col)];
    const Look look = looks_[cell.attr];
    if (!known || look != pen) {
      cost += PenChange(known, pen, look).size;
      known = true;
      pen = look;
    }
    cost += glyphs_[cell.ch].size;
  }
  return cost + PenChange(known, pen, target).size;
}

void Renderer::SetPen(Look look, std::string& out) {
  if (penKnown_ && pen_ == look) return;
  PenChange(penKnown_, pen_, look).AppendTo(out);
  penKnown_ = true;
  pen_ = look;
}

void Renderer::WriteCell(const Screen& screen, int row, int col, std::string& out) {
  const Cell& cell = screen.cells[static_cast<std::size_t>(row * ScreenWidth + col)];
  SetPen(looks_[cell.attr], out);
  const Utf8Glyph& glyph = glyphs_[cell.ch];
  if (glyph.size == 1) {
    out.push_back(glyph.bytes[0]);
  } else {
    out.append(glyph.bytes.data(), glyph.size);
  }
  // After the last column the terminal waits to wrap (or, without auto-wrap,
  // stays put): either way the next write must place the cursor afresh.
  if (col + 1 >= ScreenWidth) {
    cursorKnown_ = false;
  } else {
    cursorCol_ = col + 1;
  }
}

void Renderer::MoveCursor(int row, int col, std::string& out) {
  const Sequence move = CheapestMove(row, col);
  move.AppendTo(out);
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorCol_ = col;
}

void Renderer::SetTerminalWidth(int cols) {
  if (cols == terminalWidth_) return;
  terminalWidth_ = cols;
  outsideBlank_ = false;
}

// Lets the terminal scroll a band of rows when that is clearly cheaper than
// writing the cells the scroll makes right (see PlanScroll), so that the row
// loop writes only what the scroll did not bring. The rows of the band are
// compared again after a scroll: other cells moved into them.
void Renderer::ScrollIfCheaper(const Screen& screen, ChangedRows& changed, std::string& out) {
  if (terminalWidth_ < ScreenWidth || !outsideBlank_) return;
  // When the screen's window scrolled once since the last frame, below the
  // top row, that scroll alone is weighed; otherwise the best is searched for.
  const bool own = screen.scrolls == 1 && screen.lastScroll.top > 0;
  const std::optional<ScrollPlan> plan =
      own ? WeighScroll(screen.cells, rendered_, changed, looks_, screen.lastScroll)
          : PlanScroll(screen.cells, rendered_, changed, looks_);
  if (!plan) return;
  // Each cell made right saves at least its glyph's byte, often more; the
  // scroll costs its sequences and the cursor's place, which the next write
  // must give afresh. Counting cells only estimates bytes: a clear win is a
  // gain of twice the cost.
  constexpr int LostCursorCost = 8;
  const int cost = PenChange(penKnown_, pen_, looks_[NormalAttr]).size +
                   ScrollSequence(*plan).size + LostCursorCost;
  if (plan->gain < 2 * cost) return;
  Scroll(*plan, out);
  RowsChanged(screen.cells, rendered_, plan->top, plan->bottom, changed);
}

// The bytes that scroll the terminal's rows as `plan` says, with the pen in
// the normal attribute.
Renderer::Sequence Renderer::ScrollSequence(const ScrollPlan& plan) {
  Sequence s;
  s.Add("\x1B[");
  s.AddNumber(plan.top + 1);
  s.Add(";");
  s.AddNumber(plan.bottom + 1);
  s.Add("r");  // DECSTBM: the scrolling region is rows top..bottom
  s.Add("\x1B[");
  s.AddNumber((plan.up ? plan.bottom : plan.top) + 1);
  s.Add("H");  // CUP: to the region's bottom row (up) or its top row (down)
  if (plan.up) {
    s.Add("\n");  // LF at the bottom margin: the region scrolls up
  } else {
    s.Add("\x1BM");  // RI, reverse index, at the top margin: the region scrolls down
  }
  s.Add("\x1B[r");  // DECSTBM: the scrolling region is the whole terminal again
  return s;
}

// Scrolls the terminal's rows as `plan` says and records it: the rows move by
// one, the row that comes in is blank in the normal attribute. Lines scroll with the pen's
// background in most terminals, so the pen is set to the normal attribute first, as for the clear
// in a repaint. Setting the scrolling region homes the cursor in some terminals, not in others: its
// place is unknown afterwards.
void Renderer::Scroll(const ScrollPlan& plan, std::string& out) {
  SetPen(looks_[NormalAttr], out);
  ScrollSequence(plan).AppendTo(out);
  cursorKnown_ = false;

  const auto Shift = [top = plan.top, bottom = plan.bottom, up = plan.up](Cells& cells,
                                                                          Cell fresh) {
    const auto Row = [&cells](int row) {
      return cells.begin() + static_cast<std::ptrdiff_t>(row * ScreenWidth);
    };
    if (up) {
      std::copy(Row(top + 1), Row(bottom + 1), Row(top));
      std::fill(Row(bottom), Row(bottom + 1), fresh);
    } else {
      std::copy_backward(Row(top), Row(bottom), Row(bottom + 1));
      std::fill(Row(top), Row(top + 1), fresh);
    }
  };
  Shift(rendered_, Cell{0x20, NormalAttr});
}

void Renderer::Render(const Screen& screen, std::string& out) {
  const bool repaint = invalid_;
  ChangedRows changed;
  if (repaint) {
    if (visibility_ != Visibility::Hidden) {
      out += "\x1B[?25l";  // DECTCEM: hide the cursor while painting
      visibility_ = Visibility::Hidden;
    }
    // Erased cells take the pen's background in most terminals: erase in the
    // normal attribute so that the terminal beyond the screen is black too.
    SetPen(looks_[NormalAttr], out);
    out += "\x1B[2J";  // ED: erase the whole display
    cursorKnown_ = false;
    invalid_ = false;
    outsideBlank_ = true;
    changed.fill(true);
  } else {
    RowsChanged(screen.cells, rendered_, 0, ScreenHeight - 1, changed);
    ScrollIfCheaper(screen, changed, out);
  }

  const Cell erased = ShownCell(Cell{0x20, NormalAttr}, looks_);
  for (int row = 0; row < ScreenHeight; ++row) {
    if (!changed[static_cast<std::size_t>(row)]) continue;
    const auto rowStart = static_cast<std::size_t>(row * ScreenWidth);
    const auto rowCells = screen.cells.begin() + static_cast<std::ptrdiff_t>(rowStart);
    const auto rowRendered = rendered_.begin() + static_cast<std::ptrdiff_t>(rowStart);
    // Outside the span the buffer holds every cell as before.
    const ChangedSpan span = repaint ? ChangedSpan{0, ScreenWidth}
                                     : SpanOfChange(&screen.cells[rowStart], &rendered_[rowStart]);
    for (int col = span.first; col < span.last; ++col) {
      const auto index = rowStart + static_cast<std::size_t>(col);
      const Cell& cell = screen.cells[index];
      // A cell the buffer holds as before shows as before.
      if (!repaint && rendered_[index] == cell) continue;
      const Cell wanted = ShownCell(cell, looks_);
      // After the erase of a repaint a blank cell in the normal look shows already.
      if (repaint ? wanted == erased : ShownCell(rendered_[index], looks_) == wanted) continue;
      // Reach the cell either by rewriting the unchanged cells before it on
      // this row or by moving the cursor, whichever writes fewer bytes.
      if (cursorKnown_ && cursorRow_ == row && cursorCol_ < col) {
        const int penCost = PenChange(penKnown_, pen_, wanted.attr).size;
        if (RewriteCost(screen, row, cursorCol_, col, wanted.attr) <=
            MoveRightSize(row, col) + penCost) {
          while (cursorCol_ < col) WriteCell(screen, row, cursorCol_, out);
        } else {
          MoveCursor(row, col, out);
        }
      } else if (!cursorKnown_ || cursorRow_ != row || cursorCol_ != col) {
        MoveCursor(row, col, out);
      }
      WriteCell(screen, row, col, out);
    }
    // The terminal shows the row now: what it showed was needed until here.
    std::copy_n(rowCells, ScreenWidth, rowRendered);
  }

  for (int i = 0; i < screen.pendingBells; ++i) out += '\a';  // BEL

  if (screen.cursorShape == CursorShape::Underline) {
    MoveCursor(std::clamp(screen.cursorRow, 0, ScreenHeight - 1),
               std::clamp(screen.cursorCol, 0, ScreenWidth - 1), out);
    if (!shapeSet_) {
      out += "\x1B[3 q";  // DECSCUSR: blinking underline
      shapeSet_ = true;
    }
    if (visibility_ != Visibility::Visible) {
      out += "\x1B[?25h";  // DECTCEM: show the cursor
      visibility_ = Visibility::Visible;
    }
  } else if (visibility_ != Visibility::Hidden) {
    out += "\x1B[?25l";  // DECTCEM: hide the cursor
    visibility_ = Visibility::Hidden;
  }
}

}  // namespace keyseq
