// Placeholder until the save dialog lands.
#include "editor/save_dialog.hpp"
namespace keyseq {
void SaveDialog() {}
}  // namespace keyseq
