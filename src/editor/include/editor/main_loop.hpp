// The program's entry into the editor and its only loop.
#pragma once

#include <cstdint>

namespace keyseq {

// Start-up (screen, state, loading `fileName` when it is neither null nor
// empty) and the main loop. Ends only through the quit confirmation or a
// fatal error.
[[noreturn]] void RunEditor(const char* fileName);

// Start-up alone, without entering the loop (for tests).
void StartEditor(const char* fileName);

// The main loop, forever.
[[noreturn]] void MainLoop();

void HighlightBar(int x, int y, int len);
void ClearBar(int x, int y, int len);
void CursorUp();
void CursorDown();
// Records LastKey at CursorIndex with `step`, shows it on the bar's row.
void StoreKey(std::uint16_t step);

// Repaints the visible page of KeyList from ViewTop.
void RedrawList();

}  // namespace keyseq
