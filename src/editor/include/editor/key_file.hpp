// The key file on disk: loading the file named at start-up into the key list,
// and saving the list under a name.
#pragma once

#include <string_view>

#include "editor/key_list.hpp"

namespace keyseq {

// The part of a name that is used to open a file: its first 79 characters.
std::string_view UsableName(std::string_view name);

// Loads the key file `name` into the key list and returns true; draws
// nothing. A file that cannot be opened leaves everything as it was and
// returns false; a read or close error is fatal.
bool LoadKeyFile(EditorState& editor, std::string_view name);

// Writes the key list as a key file named `name`, never destroying the old
// file on failure. Returns whether the file was written; then the list counts
// as unchanged.
bool SaveKeyFile(EditorState& editor, std::string_view name);

}  // namespace keyseq
