/*
 * Fills a buffer from a descriptor, calling read again until the buffer is full or read returns 0.
 */
#include "system/read_up_to.hpp"

#include <unistd.h>

#include <cerrno>

namespace keyseq {

bool ReadUpTo(int fd, std::span<std::uint8_t> bytes, std::size_t& count) {
  count = 0;
  while (count < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + count, bytes.size() - count);
    if (n < 0) {
      if (errno == EINTR) continue;
      // `count` still holds the bytes read before the failure.
      return false;
    }
    if (n == 0) break;
    count += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace keyseq
