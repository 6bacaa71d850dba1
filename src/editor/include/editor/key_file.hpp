// The key file: records of 4 bytes (ASCII, scan, time low, time high) and a
// terminator of two zero bytes.
#pragma once

#include <string_view>

namespace keyseq {

// The part of a name that is used to open a file: its first 79 characters.
std::string_view UsableName(std::string_view name);

// Loads the key file `name` into the key list and draws the first page. A file
// that cannot be opened leaves everything as it was; a read or close error is
// fatal.
void LoadKeyFile(std::string_view name);

// Writes the key list as a key file named `name`, never destroying the old
// file on failure. Returns whether the file was written.
bool SaveKeyFile(std::string_view name);

// Writes the key list in the key file format to the open file `fd`, checking
// every write. Returns whether all of it was written.
bool WriteKeyRecords(int fd);

}  // namespace keyseq
