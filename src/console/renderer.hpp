// Turns the screen buffer into the bytes that make a terminal show it,
// writing only what differs from what the terminal already shows.
#pragma once

#include <string>

#include "console/video_buffer.hpp"

namespace keyseq {

class Renderer {
 public:
  // `monochrome`: 07h is the terminal's normal colours and 70h reverse video,
  // instead of the PC's colours.
  explicit Renderer(bool monochrome);

  // Forgets what the terminal shows: the next Render repaints every cell.
  void Invalidate();

  // Appends to `out` the bytes that bring the terminal from what it shows to
  // `screen` (cells, bells, cursor position and shape). The screen occupies the
  // terminal's top-left 80 x 25 cells.
  void Render(const Screen& screen, std::string& out);

 private:
  // What the terminal shows, as far as this renderer has told it.
};

}  // namespace keyseq
