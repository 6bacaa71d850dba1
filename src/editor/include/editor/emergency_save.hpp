// Nothing lost: when the program is ended from outside with unsaved changes,
// the list goes to a new file beside the one being edited.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "editor/key_list.hpp"

namespace keyseq {

// The name of the emergency file for `fileName` at attempt `attempt`:
// NAME.save, then NAME.save.1, NAME.save.2, ...; keyseq.save (and so on) in the
// current directory when `fileName` is empty. Returns false when it does not fit.
bool EmergencyFileName(std::string_view fileName, int attempt, std::span<char> out);

// Run after the terminal is given back, when SIGTERM or SIGHUP ends the
// program: if the list holds changes not saved, writes it in the key file
// format to a new file readable by its owner alone, which gets the first free
// emergency name only once it is complete and synced, and names it on
// standard error. Writes nothing when there is nothing to lose.
void EmergencySave(const EditorState& editor, int signal);

}  // namespace keyseq
