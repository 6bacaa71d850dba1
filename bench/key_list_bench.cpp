// The costs of the list at its limits: typing a list full, keys typed into and
// deleted from a full list, inserting at the front, repainting the page.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "editor/key_list.hpp"
#include "editor/list_page.hpp"
#include "editor/list_view.hpp"
#include "editor/main_loop.hpp"
#include "headless_console.hpp"

namespace keyseq {
using test::HeadlessConsole;
namespace {

constexpr KeyCode KeyA = 0x1E61;
constexpr KeyCode DeleteCode = 0x5300;

// The editor the benchmarks work on.
EditorState Editor;

// A list of `count` records typed 9 ticks apart, with the bar on record 0.
void MakeList(int count) {
  InitEditorState(Editor);
  for (int i = 0; i < count; ++i) {
    Slot(Editor, i) =
        KeyRecord{static_cast<std::uint8_t>('a' + i % 26), 0x1E, static_cast<std::uint16_t>(i * 9)};
  }
  Editor.KeyCount = static_cast<std::uint16_t>(count);
  RedrawList(Editor);
}

// Runs the main loop on `keys` copies of `key` until the script ends.
void RunLoop(HeadlessConsole& console, KeyCode key, int keys) {
  for (int i = 0; i < keys; ++i) console.Key(key);
  try {
    MainLoop(Editor);
  } catch (const HeadlessConsole::ScriptEnded&) {
  }
}

// 15000 keys typed into an empty list through the main loop: the bar, the
// row of each key, and a page repaint for each key typed on row 23.
void BM_TypeUntilFull(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessConsole console;
    StartEditor(Editor, nullptr, FileDescriptor());
    Editor.TimeStep = 9;
    state.ResumeTiming();
    RunLoop(console, KeyA, static_cast<int>(MaxKeys));
    if (Editor.KeyCount != MaxKeys) state.SkipWithError("the list did not fill");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(MaxKeys));
}
BENCHMARK(BM_TypeUntilFull)->Unit(benchmark::kMillisecond);

// Keys typed into a full list: refused, only the bar is marked and cleared.
void BM_TypeIntoFullList(benchmark::State& state) {
  HeadlessConsole console;
  MakeList(static_cast<int>(MaxKeys));
  constexpr int Keys = 1000;
  for (auto _ : state) RunLoop(console, KeyA, Keys);
  if (Editor.KeyCount != MaxKeys) state.SkipWithError("a key was stored");
  state.SetItemsProcessed(state.iterations() * Keys);
}
BENCHMARK(BM_TypeIntoFullList)->Unit(benchmark::kMicrosecond);

// Del on record 0 of a full list through the main loop: every record moves
// down one slot and the page is repainted.
void BM_DeleteFromFullList(benchmark::State& state) {
  HeadlessConsole console;
  for (auto _ : state) {
    state.PauseTiming();
    MakeList(static_cast<int>(MaxKeys));
    state.ResumeTiming();
    RunLoop(console, DeleteCode, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeleteFromFullList)->Unit(benchmark::kMicrosecond);

// Insert at index 0 of a list of 14999, as the Ins command does it: open the
// slot, store the key, count it, repaint the page. The list is put back to
// 14999 records in constant time after each insertion.
void BM_InsertAtZeroOf14999(benchmark::State& state) {
  HeadlessConsole console;
  MakeList(static_cast<int>(MaxKeys) - 1);
  for (auto _ : state) {
    InsertSlot(Editor, 0);
    StoreKey(Editor, KeyA, 0);
    ++Editor.KeyCount;
    RedrawList(Editor);
    Editor.KeyCount = MaxKeys - 1;
    Slot(Editor, MaxKeys - 1) = KeyRecord{};
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertAtZeroOf14999)->Unit(benchmark::kMicrosecond);

// One repaint of a full page (21 rows).
void BM_RedrawList(benchmark::State& state) {
  HeadlessConsole console;
  MakeList(100);
  for (auto _ : state) {
    RedrawList(Editor.KeyList, 10);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedrawList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace keyseq
