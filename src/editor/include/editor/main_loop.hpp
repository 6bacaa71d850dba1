// The program's entry into the editor and its only loop.
#pragma once

#include "editor/key_list.hpp"
#include "system/file_descriptor.hpp"

namespace keyseq {

// Start-up (screen, state, FileName := `fileName` or empty when null, and
// loading `file`, the key file opened for it by OpenKeyFile) and the main
// loop, with real-time recording on when `realTime` is set. Ends only
// through the quit confirmation or a fatal error.
[[noreturn]] void RunEditor(EditorState& editor, const char* fileName, FileDescriptor file,
                            bool realTime = false);

// Start-up alone, without entering the loop (for tests).
void StartEditor(EditorState& editor, const char* fileName, FileDescriptor file);

// The main loop, forever: marks the bar, reads a key and acts on it.
[[noreturn]] void MainLoop(EditorState& editor);

}  // namespace keyseq
