// Giving a file new content without ever losing the old one on failure:
// following links, the new file beside the old one, the rename, writing in
// place where a rename would not keep the file as it was, syncing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace keyseq {

// Makes `bytes` the whole content of the file `name` (a path for the system,
// taken as it is). A new file gets the mode an ordinary create gives; an
// existing one keeps its owner and permissions, and a symbolic link keeps
// pointing to the file it names. A file with several hard links, a device, and
// a file this user may write but not replace as it was are written in place.
// Returns whether all of it was written; on failure the old file is as it was.
bool ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes);

// Writes all of `bytes` (or `text`) to the open file `fd`, going on after
// interrupted and partial writes. An error, or a write that makes no progress,
// is a failure.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);
bool WriteAll(int fd, std::string_view text);

}  // namespace keyseq
