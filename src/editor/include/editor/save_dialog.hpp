// F2: the save dialog.
#pragma once

namespace keyseq {

// Asks for a file name (offering FileName) and saves the list under it; Esc leaves.
void SaveDialog();

}  // namespace keyseq
