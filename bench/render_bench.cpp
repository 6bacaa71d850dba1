// How many bytes and how much time the renderer spends on the editor's frames.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "console/renderer.hpp"
#include "console/video_buffer.hpp"

namespace keyseq {
namespace {

constexpr int FirstListRow = 2;  // 0-based rows of the list inside the frame
constexpr int LastListRow = 22;
constexpr int ListRows = LastListRow - FirstListRow + 1;

// A list row of 29 characters: name, ASCII code, scan code, ticks, seconds.
std::string Record(int key) {
  static constexpr std::array<const char*, 6> names = {"a",         "Shift+F1", "Enter",
                                                       "Ctrl+Home", "z",        "Alt+X"};
  std::string name = names[static_cast<std::size_t>(key) % names.size()];
  name.resize(10, ' ');
  const auto Field = [](int n, std::size_t width) {
    std::string s = std::to_string(n);
    return std::string(width - std::min(width, s.size()), ' ') + s;
  };
  const int ticks = key * 9 % 100000;
  return name + Field(key % 256, 3) + Field(key * 7 % 100, 4) + Field(ticks, 6) +
         Field(ticks / 18, 4) + "." + std::to_string(ticks % 18 * 10 / 18);
}

void SetBar(int row, std::uint8_t attr) {
  for (int col = 2; col < 36; ++col) SetCellAttr(col, row, attr);
}

// The list page: a double frame, the column titles and the command line.
void DrawListPage() {
  ResetScreen();
  MoveTo(1, 1);
  WriteText("\xC9" + std::string(78, '\xCD') + "\xBB");
  MoveTo(1, 2);
  WriteText("\xBA Key       ASCII Scan  Ticks Seconds");
  for (int row = 3; row <= 23; ++row) {
    MoveTo(1, row);
    WriteText("\xBA");
    MoveTo(80, row);
    WriteText("\xBA");
  }
  MoveTo(1, 24);
  WriteText("\xC8" + std::string(78, '\xCD') + "\xBC");
  MoveTo(1, 25);
  WriteText(" F2 Save  F5 Step  Ins Literal  Del Delete  Esc Quit");
  SetCursorShape(CursorShape::Hidden);
}

// Frames of typing: each key overwrites the record under the bar and moves
// the bar one row down, from the last row back to the first. The frames form
// a cycle: the one after the last is the first.
struct TypingFrames {
  std::vector<Screen> frames;
  double changedCellsPerFrame = 0;
};

TypingFrames MakeTypingFrames() {
  DrawListPage();
  constexpr int cycle = ListRows * 6;  // rows times record names: then it repeats
  TypingFrames typing;
  long changed = 0;
  for (int key = 0; key < 2 * cycle; ++key) {
    const int row = FirstListRow + key % ListRows;
    const Cells before = TheScreen().cells;
    SetBar(row, NormalAttr);
    MoveTo(3, row + 1);
    WriteText(Record(key));
    SetBar(FirstListRow + (key + 1) % ListRows, ReverseAttr);
    if (key >= cycle) {  // the first pass fills the page
      typing.frames.push_back(TheScreen());
      for (std::size_t i = 0; i < before.size(); ++i)
        changed += before[i] == TheScreen().cells[i] ? 0 : 1;
    }
  }
  typing.changedCellsPerFrame = static_cast<double>(changed) / cycle;
  return typing;
}

// Frames of the list page scrolling by one row each: typing on the append
// position on the last row (each key stores a record there, the page moves up
// and the bar stands on the blank append row again), or Down on the last row
// through a long list (the page moves up under the bar). A pass over the
// frames starts after the last one with a jump, left out of the figures.
struct ScrollingFrames {
  std::vector<Screen> frames;
  double changedCellsPerFrame = 0;
};

// Rows 3..23 showing the records from `viewTop` on, of `count`, the first row
// after the last record blanked, and the bar on the 0-based `barRow`.
void ShowPage(int viewTop, int count, int barRow) {
  for (int row = FirstListRow; row <= LastListRow; ++row) {
    const int index = viewTop + row - FirstListRow;
    MoveTo(3, row + 1);
    WriteText(index < count ? Record(index) + std::string(5, ' ') : std::string(34, ' '));
    SetCellAttr(2, row, NormalAttr);
  }
  SetBar(barRow, ReverseAttr);
}

ScrollingFrames MakeScrollingFrames(bool typing) {
  DrawListPage();
  constexpr int steps = 300;
  ScrollingFrames scrolling;
  long changed = 0;
  for (int step = 0; step <= steps; ++step) {
    const Cells before = TheScreen().cells;
    if (typing) {
      // `ListRows` - 1 + step records, the append row last on the page.
      ShowPage(step, ListRows - 1 + step, LastListRow);
    } else {
      ShowPage(step, 100000, LastListRow);
    }
    scrolling.frames.push_back(TheScreen());
    if (step > 0) {
      for (std::size_t i = 0; i < before.size(); ++i)
        changed += before[i] == TheScreen().cells[i] ? 0 : 1;
    }
  }
  scrolling.changedCellsPerFrame = static_cast<double>(changed) / steps;
  return scrolling;
}

void ReportBytes(benchmark::State& state, long bytes, double changedCellsPerFrame) {
  const auto frames = static_cast<double>(state.iterations());
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / frames;
  if (changedCellsPerFrame > 0) {
    state.counters["changed_cells_per_frame"] = changedCellsPerFrame;
    state.counters["bytes_per_changed_cell"] =
        static_cast<double>(bytes) / frames / changedCellsPerFrame;
  }
}

void TypingKeys(benchmark::State& state, bool monochrome) {
  const TypingFrames typing = MakeTypingFrames();
  Renderer renderer(monochrome);
  renderer.SetTerminalWidth(ScreenWidth);
  std::string out;
  out.reserve(16 * 1024);
  renderer.Render(typing.frames.back(), out);  // the terminal shows the frame before the first
  long bytes = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const Screen& screen = typing.frames[next];
    next = next + 1 == typing.frames.size() ? 0 : next + 1;
    out.clear();
    renderer.Render(screen, out);
    bytes += static_cast<long>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, bytes, typing.changedCellsPerFrame);
}
BENCHMARK_CAPTURE(TypingKeys, colour, false);
BENCHMARK_CAPTURE(TypingKeys, monochrome, true);

void FullRepaint(benchmark::State& state, bool monochrome) {
  const TypingFrames typing = MakeTypingFrames();
  Renderer renderer(monochrome);
  const Screen& screen = typing.frames.front();
  std::string out;
  out.reserve(16 * 1024);
  long bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    out.clear();
    renderer.Render(screen, out);
    bytes += static_cast<long>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, bytes, ScreenWidth * ScreenHeight);
}
BENCHMARK_CAPTURE(FullRepaint, colour, false);
BENCHMARK_CAPTURE(FullRepaint, monochrome, true);

// `width`: the terminal's width the renderer is told, 0 for unknown, which
// makes it write every changed row instead of scrolling.
void Scrolling(benchmark::State& state, bool typing, bool monochrome, int width) {
  const ScrollingFrames scrolling = MakeScrollingFrames(typing);
  Renderer renderer(monochrome);
  renderer.SetTerminalWidth(width);
  std::string out;
  out.reserve(16 * 1024);
  renderer.Render(scrolling.frames.back(), out);
  long bytes = 0;
  long frames = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t shown = next;
    next = next + 1 == scrolling.frames.size() ? 0 : next + 1;
    out.clear();
    renderer.Render(scrolling.frames[shown], out);
    if (shown > 0) {
      bytes += static_cast<long>(out.size());
      ++frames;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
  state.counters["changed_cells_per_frame"] = scrolling.changedCellsPerFrame;
  state.counters["bytes_per_changed_cell"] =
      static_cast<double>(bytes) / static_cast<double>(frames) / scrolling.changedCellsPerFrame;
}
BENCHMARK_CAPTURE(Scrolling, typing_colour, true, false, 80);
BENCHMARK_CAPTURE(Scrolling, typing_monochrome, true, true, 80);
BENCHMARK_CAPTURE(Scrolling, down_colour, false, false, 80);
BENCHMARK_CAPTURE(Scrolling, down_monochrome, false, true, 80);
BENCHMARK_CAPTURE(Scrolling, typing_colour_width_unknown, true, false, 0);
BENCHMARK_CAPTURE(Scrolling, down_colour_width_unknown, false, false, 0);

// The peer of the per-key figures: copying the 2000 cells of a screen, the
// least any frame could cost. Returns nanoseconds per copy.
double CopyScreenNanoseconds() {
  static Cells from{};
  static Cells to{};
  constexpr int Copies = 200000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Copies; ++i) {
    from[static_cast<std::size_t>(i % 2000)].ch = static_cast<std::uint8_t>(i);
    std::memcpy(to.data(), from.data(), sizeof to);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / Copies;
}

// One typed key as the editor handles it on the last row of a full page: the
// bar cleared, the page repainted one record further on (the editor redraws
// the whole page when it scrolls), the bar marked again, and the frame the
// renderer works out from that. Reported as a ratio to copying a screen's
// 2000 cells in the same run, so that runs on a busy machine compare.
void TypedKeyScrollingPage(benchmark::State& state, bool monochrome) {
  DrawListPage();
  Renderer renderer(monochrome);
  renderer.SetTerminalWidth(ScreenWidth);
  std::string out;
  out.reserve(16 * 1024);
  // The rows' texts made beforehand: the editor formats a row without
  // allocating, which this loop should not measure either.
  constexpr int Texts = 600;
  std::vector<std::string> texts;
  for (int index = 0; index < Texts; ++index) texts.push_back(Record(index) + std::string(5, ' '));
  const auto ShowPageFrom = [&texts](int viewTop) {
    for (int row = FirstListRow; row <= LastListRow; ++row) {
      MoveTo(3, row + 1);
      WriteText(texts[static_cast<std::size_t>((viewTop + row - FirstListRow) % Texts)]);
    }
    SetBar(LastListRow, ReverseAttr);
  };
  int viewTop = 0;
  ShowPageFrom(viewTop);
  renderer.Render(TheScreen(), out);
  long bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SetBar(LastListRow, NormalAttr);
    ++viewTop;
    ShowPageFrom(viewTop);
    out.clear();
    renderer.Render(TheScreen(), out);
    bytes += static_cast<long>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  const double perKey = took.count() / static_cast<double>(state.iterations());
  state.counters["bytes_per_frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["copies_of_2000_cells_per_key"] = perKey / CopyScreenNanoseconds();
}
BENCHMARK_CAPTURE(TypedKeyScrollingPage, colour, false);
BENCHMARK_CAPTURE(TypedKeyScrollingPage, monochrome, true);

// A frame with nothing to do: the cost of comparing the screen.
void UnchangedFrame(benchmark::State& state) {
  const TypingFrames typing = MakeTypingFrames();
  Renderer renderer(false);
  renderer.SetTerminalWidth(ScreenWidth);
  const Screen& screen = typing.frames.front();
  std::string out;
  out.reserve(16 * 1024);
  renderer.Render(screen, out);
  long bytes = 0;
  for (auto _ : state) {
    out.clear();
    renderer.Render(screen, out);
    bytes += static_cast<long>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, bytes, 0);
}
BENCHMARK(UnchangedFrame);

}  // namespace
}  // namespace keyseq
