// The key file on disk: loading the file named at start-up into the key list,
// and saving the list under a name.
#pragma once

#include <cstddef>
#include <string_view>

#include "editor/key_file_reader.hpp"
#include "editor/key_list.hpp"
#include "system/file_descriptor.hpp"
#include "system/short_string.hpp"

namespace keyseq {

// The longest file name the editor takes, the most FileName holds. A name is
// used exactly as given; a longer one is refused at start-up, and no file is
// opened or saved under it.
inline constexpr std::size_t UsableNameLength = ShortString::Capacity;

// Opens the key file `name`, named at start-up, for loading (before the
// terminal is taken, so that a file that exists but cannot be read is told
// while the user can still see it). No file and no error: an empty name, no
// such file (a new list), or a file that is no regular file (a directory, a
// FIFO, a device), which loads nothing. A name longer than UsableNameLength
// is the error ENAMETOOLONG.
KeyFileOpening OpenKeyFile(std::string_view name);

// Loads the open key `file` into the key list and closes it; returns whether
// there was a file. Draws nothing. Without a file everything stays as it was.
// A read or close error is fatal.
bool LoadKeyFile(EditorState& editor, FileDescriptor file);

// Writes the key list as a key file named `name`, never destroying the old
// file on failure; a name longer than UsableNameLength fails (ENAMETOOLONG).
// Returns whether the file was written; then the list counts as unchanged.
bool SaveKeyFile(EditorState& editor, std::string_view name);

}  // namespace keyseq
