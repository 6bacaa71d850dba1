// The records of the key file to play, read as every mode reads key files.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "editor/key_record.hpp"

namespace keyseq {

// Reads the key file at `path` by the editor's loading rules (the one reader
// of key_file_reader.hpp): at most 15000 records from the start, the
// terminator not looked for, and a record whose codes are both 0 kept like
// any other. Returns the records, which stay valid until the next call. A
// file that cannot be read is named on standard error with the reason, and
// gives nullopt. A file that ends in part of a record or goes on past 60000
// bytes is named too; what is past the records is not typed.
std::optional<std::span<const KeyRecord>> ReadRecordsToPlay(const std::string& path);

}  // namespace keyseq
