// The renderer's bytes fed to a real terminal emulator (libvterm), whose cells
// and cursor must then match the screen buffer.
#include "console/renderer.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include "console/cp437.hpp"
#include "console/headless_console.hpp"
#include "console/video_buffer.hpp"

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

namespace keyseq {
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
  TheScreen().pendingBells = 0;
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
  switch (Pick(10)) {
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
};

// Random console operations, a frame after each batch, the emulator checked
// after every frame; now and then the terminal is scribbled on and invalidated.
// On a terminal larger than the screen, the cells outside it carry marks that
// no frame but a repaint may touch.
TEST(Renderer, RandomFramesShowTheScreen) {
  const RandomRun runs[] = {
      {"colour, 80 x 25", false, 25, 80},
      {"monochrome, 80 x 25", true, 25, 80},
      {"colour, 100 x 30", false, 30, 100},
      {"monochrome, 100 x 30", true, 30, 100},
  };
  for (const RandomRun& run : runs) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(run.what) + ", seed " + std::to_string(seed));
      HeadlessConsole console;
      std::mt19937 random(seed);
      Emulator term(run.rows, run.cols);
      Renderer renderer(run.monochrome);
      const auto Mark = [&term] {
        std::string marks =
            "\x1B"
            "7";  // DECSC: save the cursor and the pen
        for (int row = 0; row < term.rows(); ++row) {
          const int from = row < ScreenHeight ? ScreenWidth : 0;
          marks += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(from + 1) + "H" +
                   std::string(static_cast<std::size_t>(term.cols() - from), '#');
        }
        term.Feed(marks +
                  "\x1B"
                  "8");  // DECRC: restore them
      };
      const auto ExpectMarks = [&term](char32_t mark) {
        int faults = 0;
        for (int row = 0; row < term.rows(); ++row) {
          for (int col = row < ScreenHeight ? ScreenWidth : 0; col < term.cols(); ++col) {
            if (term.CharAt(row, col) != mark && ++faults == 1) {
              ADD_FAILURE() << "outside the screen at row " << row << ", column " << col;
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
        Present(renderer, term);
        ExpectShows(term, TheScreen(), run.monochrome);
        EXPECT_EQ(term.bells, bells);
        if (larger) {
          ExpectMarks(repaint ? U' ' : U'#');
          if (repaint) Mark();
        }
        if (HasFailure()) return;
      }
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
    Present(renderer, term);
    ExpectShows(term, TheScreen(), monochrome);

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
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    HeadlessConsole console;
    Emulator term(25, 80);
    Renderer renderer(monochrome);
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
  Renderer renderer(false);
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
  EXPECT_EQ(Allocations.load(), before);
}

}  // namespace
}  // namespace keyseq
