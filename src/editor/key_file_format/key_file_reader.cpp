/*
 * Opens key files and reads them through one static buffer. Opening yields a descriptor or an
 * error number that KeyFileOpeningError puts into words; reading fills the buffer and hands it to
 * DecodeKeyFile.
 */
#include "editor/key_file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "system/read_up_to.hpp"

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
  // Asks about the descriptor, not the path, so the answer holds for the very file that was
  // opened.
  if (fstat(file.Get(), &st) != 0) {
    opening.error = errno;
    return opening;
  }
  // Otherwise `error` stays 0, which marks a file that is not regular.
  if (S_ISREG(st.st_mode)) opening.file = std::move(file);
  return opening;
}

const char* KeyFileOpeningError(int error) {
  return error == 0 ? "not a regular file" : std::strerror(error);
}

bool ReadKeyFile(int fd, std::span<KeyRecord, SlotCount> slots, DecodedKeyFile& found) {
  std::size_t size = 0;
  if (!ReadUpTo(fd, FileBytes, size)) return false;
  // Only `size` bytes count: the buffer may still hold the tail of a longer file read earlier.
  found = DecodeKeyFile(std::span<const std::uint8_t>(FileBytes.data(), size), slots);
  return true;
}

}  // namespace keyseq
