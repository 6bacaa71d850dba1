// F2: the save dialog.
#pragma once

#include "editor/key_list.hpp"

namespace keyseq {

// Asks for a file name (offering FileName) and saves the list under it; Esc leaves.
void SaveDialog(EditorState& editor);

}  // namespace keyseq
