// Reading a file to its end or to a bound, the counterpart of WriteAll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace keyseq {

// Reads from the open file `fd` into `bytes` until they are full or the file
// ends, going on after interrupted and partial reads; `count` is then the
// number of bytes read. Returns false with errno set when a read fails.
bool ReadUpTo(int fd, std::span<std::uint8_t> bytes, std::size_t& count);

}  // namespace keyseq
