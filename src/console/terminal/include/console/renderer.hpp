// Turns the screen buffer into the bytes that make a terminal show it,
// writing only what differs from what the terminal already shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/scroll_plan.hpp"
#include "console/video_buffer.hpp"

namespace keyseq {

class Renderer {
 public:
  // `monochrome`: 07h is the terminal's normal colours and 70h reverse video,
  // instead of the PC's colours.
  explicit Renderer(bool monochrome);

  // Forgets what the terminal shows: the next Render clears the terminal and
  // repaints every cell, the cursor's shape and its visibility.
  void Invalidate();

  // Tells the renderer how many columns the terminal has; 0 (the start value)
  // when that is unknown. A scroll moves whole lines of the terminal, the
  // columns right of the screen too, so the renderer scrolls part of the
  // screen only on a terminal of known width, at least 80, whose columns right
  // of the screen are known to be blank: it has cleared them in a repaint at
  // that width and writes nothing there.
  void SetTerminalWidth(int cols);

  // Appends to `out` the bytes that bring the terminal from what it shows to
  // `screen` (cells, bells, cursor position and shape). The screen occupies the
  // terminal's top-left 80 x 25 cells; nothing outside it is written, except
  // that the clear after Invalidate erases the whole terminal and that a scroll
  // of rows of the screen (see SetTerminalWidth) moves the blanks right of
  // those rows with them and brings in blanks. Appends nothing when the
  // terminal already shows `screen` and it has no pending bells. The caller
  // calls `screen.Presented()` once the bytes are written. When the screen's
  // window scrolled once since the last frame, the terminal's rows are
  // scrolled alike if that is cheaper; otherwise the best scroll is searched
  // for. Allocates only when `out` needs more capacity.
  //
  // Pre: the terminal is in its usual modes (auto-wrap may be on or off, no
  // scrolling region, no origin mode) and has at least 80 x 25 cells; its
  // output processing may or may not turn LF into CR LF.
  void Render(const Screen& screen, std::string& out);

 private:
  // How an attribute looks on this terminal: in colour the attribute itself;
  // in monochrome a set of LookBold, LookReverse and LookBlink bits, so that
  // attributes that look alike compare equal.
  using Look = std::uint8_t;
  enum class Visibility : std::uint8_t { Unknown, Hidden, Visible };

  // A short escape sequence (cursor move or attribute change) being built.
  struct Sequence {
    std::array<char, 32> bytes;  // only the first `size` are set
    int size = 0;
    void Add(const char* text);
    void AddNumber(int n);
    void Add(const Sequence& other);
    void AppendTo(std::string& out) const;
  };

  Sequence PenChange(bool known, Look from, Look to) const;
  Sequence CheapestMove(int row, int col) const;
  int MoveRightSize(int row, int col) const;
  int RewriteCost(const Screen& screen, int row, int fromCol, int toCol, Look target) const;
  // Appends what makes `look` the terminal's pen (nothing when it is already).
  void SetPen(Look look, std::string& out);
  void WriteCell(const Screen& screen, int row, int col, std::string& out);
  void MoveCursor(int row, int col, std::string& out);
  void ScrollIfCheaper(const Screen& screen, ChangedRows& changed, std::string& out);
  static Sequence ScrollSequence(const ScrollPlan& plan);
  void Scroll(const ScrollPlan& plan, std::string& out);

  // The UTF-8 bytes of a code page 437 glyph.
  struct Utf8Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
  };

  bool monochrome_;
  Looks looks_{};                        // the look of each attribute
  std::array<Utf8Glyph, 256> glyphs_{};  // the glyph of each code

  bool invalid_ = true;  // the terminal's contents are unknown
  // The buffer's cells that the terminal shows: as of the last frame, moved
  // with any scroll since. The terminal shows each as its ShownCell.
  // Meaningful only while !invalid_.
  Cells rendered_{};
  bool penKnown_ = false;  // the terminal's current SGR state is pen_
  Look pen_ = 0;
  bool cursorKnown_ = false;  // the terminal's cursor is at cursorRow_, cursorCol_
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  Visibility visibility_ = Visibility::Unknown;
  bool shapeSet_ = false;  // the blinking underline shape has been selected
  int terminalWidth_ = 0;  // the terminal's columns, 0 when unknown
  // Every column of the terminal right of the screen is blank: a repaint has
  // cleared them since the width was last set.
  bool outsideBlank_ = false;
};

}  // namespace keyseq
