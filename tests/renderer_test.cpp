// The renderer's bytes fed to a real terminal emulator (libvterm), whose cells
// and cursor must then match the screen buffer.
#include "console/renderer.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp437.hpp"
#include "console/video_buffer.hpp"
#include "headless_console.hpp"

namespace {
std::atomic<long> Allocations{0};
}  // namespace

// Counts allocations, to check that rendering into a string with enough
// capacity allocates nothing. (GCC takes the free below for a mismatch with
// the new it pairs with, not knowing that new is this one.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  ++Allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace keyseq::test {
namespace {

// A terminal emulator of `rows` x `cols` cells that the tests write to.
class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Emulator::SetTermProp;
    callbacks_.bell = &Emulator::Bell;
    callbacks_.sb_pushline = &Emulator::PushLine;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell CellAt(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell;
  }
  // The cell's character, an erased cell's as a blank.
  char32_t CharAt(int row, int col) const {
    const uint32_t c = CellAt(row, col).chars[0];
    return c == 0 ? U' ' : static_cast<char32_t>(c);
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool cursorVisible = true;
  bool cursorBlink = false;
  int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells = 0;
  int scrolledLines = 0;  // lines pushed off the top

 private:
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = value->number;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<Emulator*>(user)->bells;
    return 1;
  }
  static int PushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<Emulator*>(user)->scrolledLines;
    return 1;
  }

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

// The ANSI colour index of a PC colour (blue and red swap places).
int AnsiIndex(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

bool IsIndexed(const VTermColor& c, int index) {
  return VTERM_COLOR_IS_INDEXED(&c) && !VTERM_COLOR_IS_DEFAULT_FG(&c) &&
         !VTERM_COLOR_IS_DEFAULT_BG(&c) && c.indexed.idx == index;
}

// What is wrong with the emulated cell at (row, col) against `want`, or "".
std::string CellFault(const Emulator& term, int row, int col, Cell want, bool monochrome) {
  const VTermScreenCell cell = term.CellAt(row, col);
  std::string fault;
  const auto Fault = [&fault](const std::string& what) { fault += what + "; "; };
  if (term.CharAt(row, col) != UnicodeFromCp437(want.ch)) {
    Fault("char U+" + std::to_string(cell.chars[0]) + " for code " + std::to_string(want.ch));
  }
  if (cell.width != 1) Fault("width " + std::to_string(cell.width));
  if (cell.attrs.underline != 0 || cell.attrs.italic != 0 || cell.attrs.strike != 0) {
    Fault("underline, italic or strike");
  }
  const bool blink = (want.attr & 0x80) != 0;
  if ((cell.attrs.blink != 0) != blink) Fault("blink");
  if (monochrome) {
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
      Fault("not the terminal's own colours");
    }
    if ((cell.attrs.bold != 0) != ((want.attr & 0x08) != 0)) Fault("bold");
    if ((cell.attrs.reverse != 0) != ((want.attr & 0x70) != 0)) Fault("reverse");
  } else {
    const int fg = AnsiIndex(want.attr & 7) + ((want.attr & 0x08) != 0 ? 8 : 0);
    const int bg = AnsiIndex((want.attr >> 4) & 7);
    if (!IsIndexed(cell.fg, fg)) Fault("foreground not colour " + std::to_string(fg));
    if (!IsIndexed(cell.bg, bg)) Fault("background not colour " + std::to_string(bg));
    if (cell.attrs.bold != 0 || cell.attrs.reverse != 0) Fault("bold or reverse");
  }
  return fault;
}

// Checks that the emulator's top-left 80 x 25 cells and its cursor show `screen`.
void ExpectShows(const Emulator& term, const Screen& screen, bool monochrome) {
  int faults = 0;
  for (int row = 0; row < ScreenHeight; ++row) {
    for (int col = 0; col < ScreenWidth; ++col) {
      const Cell want = screen.cells[static_cast<std::size_t>(row * ScreenWidth + col)];
      const std::string fault = CellFault(term, row, col, want, monochrome);
      if (!fault.empty() && ++faults <= 5) {
        ADD_FAILURE() << "cell at row " << row << ", column " << col << " (attr " << int{want.attr}
                      << "): " << fault;
      }
    }
  }
  if (faults > 5) ADD_FAILURE() << faults << " faulty cells in all";
  if (screen.cursorShape == CursorShape::Underline) {
    EXPECT_TRUE(term.cursorVisible) << "the cursor is hidden";
    EXPECT_EQ(term.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_TRUE(term.cursorBlink);
    const VTermPos pos = term.Cursor();
    EXPECT_EQ(pos.row, screen.cursorRow);
    EXPECT_EQ(pos.col, screen.cursorCol);
  } else {
    EXPECT_FALSE(term.cursorVisible) << "the cursor is visible";
  }
  EXPECT_EQ(term.scrolledLines, 0) << "the terminal scrolled";
}

// Renders the screen into the emulator; returns the bytes written.
std::string Present(Renderer& renderer, Emulator& term) {
  std::string out;
  renderer.Render(TheScreen(), out);
  term.Feed(out);
  TheScreen().Presented();
  return out;
}

std::string Utf8(char32_t c) {
  std::array<char, 4> bytes{};
  return std::string(bytes.data(), EncodeUtf8(c, std::span<char, 4>(bytes)));
}

// Leaves the emulator in a state a renderer cannot know: text everywhere,
// stray attributes, another cursor shape.
void Scribble(Emulator& term, std::mt19937& random) {
  std::string junk = "\x1B[1;4;7;3;31;45m\x1B[1 q\x1B[?25l";  // bold underline reverse..., block
  for (int i = 0; i < 200; ++i) {
    junk += "\x1B[" + std::to_string(random() % 30 + 1) + ";" + std::to_string(random() % 100 + 1) +
            "H" + Utf8(UnicodeFromCp437(static_cast<std::uint8_t>(random() % 256)));
  }
  junk += "\x1B[" + std::to_string(random() % 8 + 90) + "m\x1B[" +
          std::to_string(random() % 25 + 1) + ";" + std::to_string(random() % 80 + 1) + "H";
  term.Feed(junk);
}

// One random console operation on the screen buffer.
void RandomOperation(std::mt19937& random) {
  const auto Pick = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const auto RandomAttr = [&]() -> std::uint8_t {
    switch (Pick(4)) {
      case 0:
        return NormalAttr;
      case 1:
        return ReverseAttr;
      default:
        return static_cast<std::uint8_t>(Pick(256));
    }
  };
  switch (Pick(11)) {
    case 0:
      CurrentAttr = RandomAttr();
      break;
    case 1: {
      const int x1 = Pick(80) + 1, y1 = Pick(25) + 1;
      SetWindow(x1, y1, x1 + Pick(81 - x1), y1 + Pick(26 - y1));
      break;
    }
    case 2:
      if (Pick(3) == 0) ClearWindow();
      break;
    case 3:
      SetWindow(1, 1, 80, 25);
      break;
    case 4: {  // a highlight bar or a run of cells in one attribute
      const int row = Pick(25), col = Pick(80), length = Pick(40) + 1;
      const std::uint8_t attr = RandomAttr();
      for (int c = col; c < std::min(80, col + length); ++c) SetCellAttr(c, row, attr);
      break;
    }
    case 5:
      SetCursorShape(Pick(2) == 0 ? CursorShape::Hidden : CursorShape::Underline);
      break;
    case 6:
      if (Pick(8) == 0) ResetScreen();
      break;
    case 7: {  // lines that scroll the window
      std::string text;
      for (int i = Pick(4); i >= 0; --i) text += "\r\nscrolled line " + std::to_string(Pick(1000));
      WriteText(text);
      break;
    }
    case 8: {  // whole rows move by one, up or down, as on a list page that scrolls
      const int top = Pick(ScreenHeight - 1);
      const int bottom = top + 1 + Pick(ScreenHeight - 1 - top);
      const auto Row = [](int row) {
        return TheScreen().cells.begin() + static_cast<std::ptrdiff_t>(row * ScreenWidth);
      };
      const bool up = Pick(2) == 0;
      if (up) {
        std::copy(Row(top + 1), Row(bottom + 1), Row(top));
      } else {
        std::copy_backward(Row(top), Row(bottom), Row(bottom + 1));
      }
      const std::uint8_t attr = RandomAttr();
      const int length = Pick(ScreenWidth + 1);
      for (int col = 0; col < ScreenWidth; ++col) {
        Row(up ? bottom : top)[col] =
            Cell{static_cast<std::uint8_t>(col < length ? ' ' + Pick(95) : ' '), attr};
      }
      break;
    }
    default: {  // text of any bytes, controls included
      MoveTo(Pick(80) + 1, Pick(25) + 1);
      std::string text;
      const int length = Pick(3) == 0 ? Pick(200) : Pick(30);
      for (int i = 0; i < length; ++i) {
        const int kind = Pick(10);
        text += static_cast<char>(kind == 0   ? Pick(256)
                                  : kind == 1 ? "\a\b\n\r"[Pick(4)]
                                              : ' ' + Pick(95));
      }
      WriteText(text);
      break;
    }
  }
}

struct RandomRun {
  const char* what;
  bool monochrome;
  int rows, cols;
  bool widthTold;  // the renderer knows the terminal's width, and may scroll
};

// Random console operations, a frame after each batch, the emulator checked
// after every frame; now and then the terminal is scribbled on and invalidated.
// On a terminal larger than the screen, the cells outside it carry marks that
// no frame but a repaint may touch. A renderer that knows the terminal's width
// may scroll rows with the columns right of the screen, which it knows are
// blank: there the marks are only below the screen, and the columns right of
// it must stay blank in the normal attribute.
TEST(Renderer, RandomFramesShowTheScreen) {
  const RandomRun runs[] = {
      {"colour, 80 x 25", false, 25, 80, false},
      {"monochrome, 80 x 25", true, 25, 80, false},
      {"colour, 100 x 30", false, 30, 100, false},
      {"monochrome, 100 x 30", true, 30, 100, false},
      {"colour, 80 x 25, width told", false, 25, 80, true},
      {"monochrome, 80 x 25, width told", true, 25, 80, true},
      {"colour, 100 x 30, width told", false, 30, 100, true},
      {"monochrome, 100 x 30, width told", true, 30, 100, true},
  };
  for (const RandomRun& run : runs) {
    int scrolls = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(run.what) + ", seed " + std::to_string(seed));
      HeadlessConsole console;
      std::mt19937 random(seed);
      Emulator term(run.rows, run.cols);
      Renderer renderer(run.monochrome);
      if (run.widthTold) renderer.SetTerminalWidth(run.cols);
      // The same frames without scrolling: a scroll must write fewer bytes.
      Renderer unscrolled(run.monochrome);
      // The first marked column of a row: the columns right of the screen carry
      // marks too, unless rows may scroll.
      const auto MarksFrom = [&run, &term](int row) {
        return row >= ScreenHeight ? 0 : run.widthTold ? term.cols() : ScreenWidth;
      };
      const auto Mark = [&term, &MarksFrom] {
        std::string marks =
            "\x1B"
            "7";  // DECSC: save the cursor and the pen
        for (int row = 0; row < term.rows(); ++row) {
          const int from = MarksFrom(row);
          if (from == term.cols()) continue;
          marks += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(from + 1) + "H" +
                   std::string(static_cast<std::size_t>(term.cols() - from), '#');
        }
        term.Feed(marks +
                  "\x1B"
                  "8");  // DECRC: restore them
      };
      const auto ExpectMarks = [&term, &MarksFrom, &run](char32_t mark) {
        int faults = 0;
        for (int row = 0; row < term.rows(); ++row) {
          for (int col = row < ScreenHeight ? ScreenWidth : 0; col < term.cols(); ++col) {
            const bool marked = col >= MarksFrom(row);
            const std::string fault =
                marked ? (term.CharAt(row, col) == mark ? "" : "not the mark")
                       : CellFault(term, row, col, Cell{0x20, NormalAttr}, run.monochrome);
            if (!fault.empty() && ++faults == 1) {
              ADD_FAILURE() << "outside the screen at row " << row << ", column " << col << ": "
                            << (marked ? "" : "not a blank: ") << fault;
            }
          }
        }
      };
      const bool larger = run.rows > ScreenHeight || run.cols > ScreenWidth;
      int bells = 0;
      for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        bool repaint = frame == 0;
        if (frame > 0 && random() % 15 == 0) {
          Scribble(term, random);
          renderer.Invalidate();
          repaint = true;
        }
        for (int n = static_cast<int>(random() % 6); n >= 0; --n) RandomOperation(random);
        bells += TheScreen().pendingBells;
        if (repaint) unscrolled.Invalidate();
        std::string unscrolledOut;
        unscrolled.Render(TheScreen(), unscrolledOut);
        const std::string out = Present(renderer, term);
        if (out.find("\x1B[r") != std::string::npos) {  // DECSTBM: the region reset
          ++scrolls;
          EXPECT_LT(out.size(), unscrolledOut.size()) << "a scroll that writes more";
        }
        ExpectShows(term, TheScreen(), run.monochrome);
        EXPECT_EQ(term.bells, bells);
        if (larger) {
          ExpectMarks(repaint ? U' ' : U'#');
          if (repaint) Mark();
        }
        if (HasFailure()) return;
      }
    }
    SCOPED_TRACE(run.what);
    if (run.widthTold) {
      EXPECT_GT(scrolls, 10) << "too few frames scrolled to test scrolling";
    } else {
      EXPECT_EQ(scrolls, 0);
    }
  }
}

TEST(Renderer, FirstFrameAndFramesAfterInvalidateRepaintEverything) {
  for (const bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    HeadlessConsole console;
    std::mt19937 random(7);
    Emulator term(25, 80);
    Scribble(term, random);
    Renderer renderer(monochrome);
    // A blank screen in 07h must be painted too: its colours are explicit.
    // The erase, in 07h, paints it; no blank cell is written after it.
    const std::string first = Present(renderer, term);
    ExpectShows(term, TheScreen(), monochrome);
    EXPECT_EQ(first.find("  "), std::string::npos);
    EXPECT_LT(first.size(), 40u);

    CurrentAttr = 0x1E;
    MoveTo(10, 5);
    WriteText("yellow on blue");
    SetCursorShape(CursorShape::Hidden);
    Present(renderer, term);
    for (int i = 0; i < 3; ++i) {
      Scribble(term, random);
      renderer.Invalidate();
      SetCursorShape(i == 1 ? CursorShape::Hidden : CursorShape::Underline);
      const std::string out = Present(renderer, term);
      ExpectShows(term, TheScreen(), monochrome);
      EXPECT_NE(out.find("\x1B[2J"), std::string::npos);
    }
  }
}

TEST(Renderer, WritesNothingWhenNothingChanged) {
  HeadlessConsole console;
  Emulator term(25, 80);
  Renderer renderer(false);
  Renderer mono(true);
  Emulator monoTerm(25, 80);
  CurrentAttr = 0x4F;
  MoveTo(3, 3);
  WriteText("some text");
  Present(renderer, term);
  Present(mono, monoTerm);
  EXPECT_EQ(Present(renderer, term), "");
  EXPECT_EQ(Present(mono, monoTerm), "");

  // Changes in the buffer that look the same on the terminal.
  TheScreen().cells[0].ch = 0x00;  // 00h shows as a blank, like 20h
  EXPECT_EQ(Present(renderer, term), "");
  SetCellAttr(3, 2, 0x5F);  // monochrome: bright on a non-black background either way
  EXPECT_EQ(Present(mono, monoTerm), "");
  ExpectShows(monoTerm, TheScreen(), true);
  EXPECT_NE(Present(renderer, term), "");
  ExpectShows(term, TheScreen(), false);
}

// A screen like the list page: a frame and rows of key records.
void DrawList() {
  ResetScreen();
  CurrentAttr = NormalAttr;
  MoveTo(1, 1);
  WriteText("\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int row = 2; row <= 24; ++row) {
    MoveTo(1, row);
    WriteText("\xBA a         97  30     " + std::to_string(row * 9) + "    " +
              std::to_string(row / 2) + ".5");
    MoveTo(80, row);
    WriteText("\xBA");
  }
  SetCursorShape(CursorShape::Hidden);
}

void MarkBar(int row, std::uint8_t attr) {
  for (int col = 2; col < 36; ++col) SetCellAttr(col, row, attr);
}

int ChangedCells(const Cells& before, const Cells& after) {
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] == after[i] ? 0 : 1;
  return changed;
}

TEST(Renderer, SmallChangesWriteFewBytes) {
  for (const bool monochrome : {false, true}) {
    for (const int width : {0, ScreenWidth}) {
      SCOPED_TRACE(std::string(monochrome ? "monochrome" : "colour") + ", width " +
                   std::to_string(width));
      HeadlessConsole console;
      Emulator term(25, 80);
      Renderer renderer(monochrome);
      renderer.SetTerminalWidth(width);
      DrawList();
      MarkBar(5, ReverseAttr);
      Present(renderer, term);

      // One cell.
      MoveTo(40, 12);
      WriteText("x");
      std::string out = Present(renderer, term);
      EXPECT_LE(out.size(), 9u) << out;
      ExpectShows(term, TheScreen(), monochrome);

      // Typing keys: the bar's row gets a new record, the bar moves down.
      int bytes = 0, changed = 0;
      for (int row = 5; row < 20; ++row) {
        const Cells before = TheScreen().cells;
        MarkBar(row, NormalAttr);
        MoveTo(3, row + 1);
        WriteText("Shift+F" + std::to_string(row % 10) + "   0  " + std::to_string(row + 80) +
                  "     " + std::to_string(row * 7) + "    2.2");
        MarkBar(row + 1, ReverseAttr);
        changed += ChangedCells(before, TheScreen().cells);
        bytes += static_cast<int>(Present(renderer, term).size());
        ExpectShows(term, TheScreen(), monochrome);
      }
      EXPECT_LE(bytes, changed * 3 / 2) << bytes << " bytes for " << changed << " cells";
    }
  }
}

// The editor's list page showing `count` records from `first` on (the first
// row after the last one blank), the bar on the 1-based `barRow`: the header,
// the list frame around 21 rows, the command line.
void DrawListPage(int first, int count, int barRow) {
  ResetScreen();
  MoveTo(1, 1);
  WriteText(" Key   Scan code   Time/18  Time");
  MoveTo(2, 2);
  WriteText("\xC9" + std::string(34, '\xCD') + "\xBB");
  for (int row = 3; row <= 23; ++row) {
    const int record = first + row - 3;
    std::array<char, 64> text{};
    if (record < count) {
      std::snprintf(text.data(), text.size(), "%c       %4d%4d%6d%5d.%d     ", 'a' + record % 26,
                    97 + record % 26, 30 + record % 20, record * 9, record * 9 / 18,
                    record * 9 % 18 * 10 / 18);
    } else {
      std::snprintf(text.data(), text.size(), "%34s", "");
    }
    MoveTo(2, row);
    std::string line = "\xBA";
    line.append(text.data()).append("\xBA");
    WriteText(line);
  }
  MoveTo(2, 24);
  WriteText("\xC8" + std::string(34, '\xCD') + "\xBC");
  MoveTo(1, 25);
  WriteText(" F2-Save F5-Time increasing Esc-End  Ins-Insert key Del-Delete -> Set time");
  MarkBar(barRow - 1, ReverseAttr);
  SetCursorShape(CursorShape::Hidden);
}

// The scrolling regions that `out` sets, as the 1-based rows of its top and
// bottom (0 for a number left out); resets to the whole terminal left out.
std::vector<std::pair<int, int>> ScrollRegions(std::string_view out) {
  std::vector<std::pair<int, int>> regions;
  for (std::size_t at = out.find("\x1B["); at != std::string_view::npos;
       at = out.find("\x1B[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || out[end] != 'r' || end == at + 2) continue;
    const std::string params(out.substr(at + 2, end - at - 2));
    const std::size_t semicolon = params.find(';');
    const auto Number = [](const std::string& digits) {
      return digits.empty() ? 0 : std::stoi(digits);
    };
    regions.emplace_back(Number(params.substr(0, semicolon)),
                         semicolon == std::string::npos ? 0 : Number(params.substr(semicolon + 1)));
  }
  return regions;
}

// Pages that move by one row: the terminal scrolls them and the frame writes
// only what the scroll did not bring, far fewer bytes than a renderer that
// rewrites the changed rows (one that does not know the terminal's width).
TEST(Renderer, ScrollsAMovedPageInFewBytes) {
  struct Case {
    const char* what;
    int step;     // records the page moves by in each frame
    int barRow;   // 1-based
    bool typing;  // the last row is the blank append row
  };
  const Case cases[] = {
      {"Down on the last row: the page moves up", 1, 23, false},
      {"typing on the append row: the page moves up", 1, 23, true},
      {"Up on the first row: the page moves down", -1, 3, false},
  };
  for (const Case& c : cases) {
    for (const bool monochrome : {false, true}) {
      // The page drawn afresh, or scrolled in the buffer first, as the list
      // page does: then the renderer weighs that scroll alone.
      for (const bool ownScroll : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (monochrome ? ", monochrome" : ", colour") +
                     (ownScroll ? ", the screen's own scroll" : ""));
        HeadlessConsole console;
        Emulator term(25, 80);
        Emulator unscrolledTerm(25, 80);
        Renderer renderer(monochrome);
        renderer.SetTerminalWidth(ScreenWidth);
        Renderer unscrolled(monochrome);
        int first = 100;
        const auto Draw = [&] { DrawListPage(first, c.typing ? first + 20 : 1000, c.barRow); };
        Draw();
        Present(renderer, term);
        Present(unscrolled, unscrolledTerm);
        int bytes = 0, unscrolledBytes = 0, changed = 0;
        for (int frame = 0; frame < 10; ++frame) {
          const Cells before = TheScreen().cells;
          first += c.step;
          Draw();
          if (ownScroll) {
            // What the list page's scroll of its window leaves, rows 3..23.
            TheScreen().scrolls = 1;
            TheScreen().lastScroll = WindowScroll{2, 22, c.step > 0};
          }
          changed += ChangedCells(before, TheScreen().cells);
          const std::string out = Present(renderer, term);
          ExpectShows(term, TheScreen(), monochrome);
          const std::vector<std::pair<int, int>> regions = ScrollRegions(out);
          ASSERT_EQ(regions.size(), 1u) << "no scroll in frame " << frame;
          EXPECT_GE(regions[0].first, 3);
          EXPECT_LE(regions[0].second, 23);
          bytes += static_cast<int>(out.size());
          unscrolledBytes += static_cast<int>(Present(unscrolled, unscrolledTerm).size());
          ExpectShows(unscrolledTerm, TheScreen(), monochrome);
        }
        EXPECT_LE(bytes * 4, unscrolledBytes) << bytes << " bytes against " << unscrolledBytes;
        EXPECT_LE(bytes, changed * 3 / 2) << bytes << " bytes for " << changed << " cells";
      }
    }
  }
}

// Rows that move together with the top row: the top row is rewritten, never
// scrolled, since a region from the top row pushes lines into the scrollback
// of some terminals (libvterm's among them, which ExpectShows counts).
TEST(Renderer, NeverScrollsARegionFromTheTopRow) {
  struct Case {
    const char* what;
    int bottom;  // 1-based last row of the rows that move
    bool up;
  };
  const Case cases[] = {
      {"the whole screen moves up", 25, true},
      {"the whole screen moves down", 25, false},
      {"rows 1..12 move up", 12, true},
      {"rows 1..12 move down", 12, false},
  };
  for (const Case& c : cases) {
    for (const bool monochrome : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (monochrome ? ", monochrome" : ", colour"));
      HeadlessConsole console;
      Emulator term(25, 80);
      Renderer renderer(monochrome);
      renderer.SetTerminalWidth(ScreenWidth);
      int first = 10;
      const auto Draw = [&] {
        for (int row = 1; row <= c.bottom; ++row) {
          CurrentAttr = static_cast<std::uint8_t>((first + row) % 3 == 0 ? 0x1E : NormalAttr);
          MoveTo(1, row);
          std::string line = "line " + std::to_string(first + row) + " of the text";
          WriteText(line + std::string(70 - line.size(), '.'));
        }
        SetCursorShape(CursorShape::Hidden);
      };
      Draw();
      Present(renderer, term);
      for (int frame = 0; frame < 4; ++frame) {
        first += c.up ? 1 : -1;
        Draw();
        const std::string out = Present(renderer, term);
        ExpectShows(term, TheScreen(), monochrome);
        const std::vector<std::pair<int, int>> regions = ScrollRegions(out);
        ASSERT_EQ(regions.size(), 1u) << "no scroll in frame " << frame;
        EXPECT_EQ(regions[0], std::make_pair(2, c.bottom));
        EXPECT_LT(out.size(), 200u);
      }
    }
  }
}

// A scroll moves the columns right of the screen too: the renderer scrolls
// only when it knows the terminal's width and has cleared those columns at that
// width. Otherwise it leaves them as they are, whatever they show.
TEST(Renderer, ScrollsOnlyWhenTheColumnsRightOfTheScreenAreKnownBlank) {
  struct Step {
    const char* what;
    int tell;  // the width told before the frame, -1: none
    bool invalidate;
    bool scrolls;
  };
  const Step steps[] = {
      {"width unknown", -1, false, false},
      {"width told after the repaint", 100, false, false},
      {"repainted at that width", -1, true, true},
      {"the same width told again", 100, false, true},
      {"another width, no repaint yet", 120, false, false},
      {"repainted at the new width", -1, true, true},
      {"width unknown again", 0, true, false},
      {"too narrow", 79, true, false},
  };
  for (const bool monochrome : {false, true}) {
    HeadlessConsole console;
    Emulator term(30, 100);
    Renderer renderer(monochrome);
    int first = 0;
    DrawListPage(first, 1000, 23);
    Present(renderer, term);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.what) + (monochrome ? ", monochrome" : ", colour"));
      if (step.tell >= 0) renderer.SetTerminalWidth(step.tell);
      if (step.invalidate) {
        renderer.Invalidate();
        Present(renderer, term);
      }
      // Marks right of the screen where the renderer cannot see them.
      std::string marks =
          "\x1B"
          "7";  // DECSC: save the cursor and the pen
      for (int row = 1; row <= 25; ++row) marks += "\x1B[" + std::to_string(row) + ";81H#####";
      if (!step.scrolls) {
        term.Feed(marks +
                  "\x1B"
                  "8");  // DECRC: restore them
      }
      DrawListPage(++first, 1000, 23);
      const std::string out = Present(renderer, term);
      ExpectShows(term, TheScreen(), monochrome);
      EXPECT_EQ(ScrollRegions(out).size(), step.scrolls ? 1u : 0u);
      for (int row = 0; row < 25; ++row) {
        for (int col = 80; col < 100; ++col) {
          const char32_t want = !step.scrolls && col < 85 ? U'#' : U' ';
          ASSERT_EQ(term.CharAt(row, col), want) << "at row " << row << ", column " << col;
        }
      }
    }
  }
}

TEST(Renderer, BottomRightCellDoesNotScroll) {
  for (const bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    HeadlessConsole console;
    Emulator term(25, 80);
    Renderer renderer(monochrome);
    MoveTo(1, 1);
    WriteText("top row");
    Present(renderer, term);
    for (const CursorShape shape : {CursorShape::Hidden, CursorShape::Underline}) {
      SetCursorShape(shape);
      // WriteText would scroll after the last cell: set the cells directly.
      const std::string_view corner = shape == CursorShape::Hidden ? "corner" : "CORNER";
      for (std::size_t i = 0; i < corner.size(); ++i) {
        TheScreen().cells[ScreenWidth * ScreenHeight - corner.size() + i] =
            Cell{static_cast<std::uint8_t>(corner[i]), static_cast<std::uint8_t>(0x1F + i)};
      }
      Present(renderer, term);
      ExpectShows(term, TheScreen(), monochrome);
      // And the next frame still knows where the terminal's cursor is.
      MoveTo(80, 24);
      WriteText("!");
      Present(renderer, term);
      ExpectShows(term, TheScreen(), monochrome);
    }
  }
}

TEST(Renderer, RingsThePendingBells) {
  HeadlessConsole console;
  Emulator term(25, 80);
  Renderer renderer(false);
  Present(renderer, term);
  WriteText("\a\a\a");
  EXPECT_EQ(Present(renderer, term), "\a\a\a");
  EXPECT_EQ(term.bells, 3);
  EXPECT_EQ(Present(renderer, term), "");
}

TEST(Renderer, CursorShapeAndPositionAreSentOnlyWhenTheyChange) {
  HeadlessConsole console;
  Emulator term(25, 80);
  Renderer renderer(false);
  Present(renderer, term);
  struct Step {
    const char* what;
    CursorShape shape;
    int x, y;
    const char* expected;
  };
  const Step steps[] = {
      {"hide", CursorShape::Hidden, 1, 1, "\x1B[?25l"},
      {"move while hidden", CursorShape::Hidden, 10, 10, ""},
      {"show", CursorShape::Underline, 10, 10, "\x1B[10;10H\x1B[?25h"},
      {"one column on", CursorShape::Underline, 11, 10, "\x1B[C"},
      {"to the left edge", CursorShape::Underline, 1, 10, "\r"},
      {"next row", CursorShape::Underline, 1, 11, "\r\n"},
      {"far away", CursorShape::Underline, 70, 2, "\x1B[2;70H"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    SetCursorShape(step.shape);
    MoveTo(step.x, step.y);
    EXPECT_EQ(Present(renderer, term), step.expected);
    ExpectShows(term, TheScreen(), false);
  }
}

TEST(Renderer, DoesNotAllocateWhenTheOutputHasCapacity) {
  HeadlessConsole console;
  // Pages that scroll up, then down.
  std::vector<Screen> pages;
  for (int first = 0; first < 10; ++first) {
    DrawListPage(first < 5 ? first : 10 - first, 1000, first < 5 ? 23 : 3);
    pages.push_back(TheScreen());
  }
  Renderer renderer(false);
  renderer.SetTerminalWidth(ScreenWidth);
  std::string out;
  out.reserve(64 * 1024);
  DrawList();
  const long before = Allocations.load();
  for (int row = 2; row < 24; ++row) {
    MarkBar(row - 1, NormalAttr);
    MarkBar(row, ReverseAttr);
    SetCursorShape(row % 2 == 0 ? CursorShape::Hidden : CursorShape::Underline);
    out.clear();
    renderer.Render(TheScreen(), out);
  }
  renderer.Invalidate();
  out.clear();
  renderer.Render(TheScreen(), out);
  int scrolls = 0;
  for (const Screen& page : pages) {
    out.clear();
    renderer.Render(page, out);
    scrolls += out.find("\x1B[r") != std::string::npos ? 1 : 0;  // DECSTBM: the region reset
  }
  EXPECT_EQ(Allocations.load(), before);
  EXPECT_GE(scrolls, 8);
}

}  // namespace
}  // namespace keyseq::test
