#include "editor/key_file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace keyseq {
namespace {

// The first bytes of the file being read.
std::array<std::uint8_t, KeyFileBytesSeen> FileBytes;

}  // namespace

KeyFileOpening OpenKeyFileAt(const char* path) {
  KeyFileOpening opening;
  FileDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) {
    opening.error = errno;
    return opening;
  }
  struct stat st;
  if (fstat(file.Get(), &st) != 0) {
    opening.error = errno;
    return opening;
  }
  if (S_ISREG(st.st_mode)) opening.file = std::move(file);
  return opening;
}

const char* KeyFileOpeningError(int error) {
  return error == 0 ? "not a regular file" : std::strerror(error);
}

bool ReadKeyFile(int fd, std::span<KeyRecord, SlotCount> slots, DecodedKeyFile& found) {
  std::size_t size = 0;
  while (size < FileBytes.size()) {
    const ssize_t n = read(fd, FileBytes.data() + size, FileBytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  found = DecodeKeyFile(std::span<const std::uint8_t>(FileBytes.data(), size), slots);
  return true;
}

}  // namespace keyseq
