#include "player/key_file_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "editor/key_file_format.hpp"
#include "system/file_descriptor.hpp"

namespace keyseq {
namespace {

constexpr std::size_t MaxFileBytes = MaxKeyFileRead;  // 60000: what loading reads at most

}  // namespace

// Reads as the editor's loader does and decodes with the same key file format,
// so that a file plays exactly as the editor shows it.
std::string ReadKeyFileRecords(const std::string& path, KeyFileRecords& out) {
  out = KeyFileRecords{};
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are read.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return std::strerror(errno);
  const int fd = file.Get();
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  std::array<std::uint8_t, MaxFileBytes> bytes;
  std::size_t size = 0;
  while (size < MaxFileBytes) {
    const ssize_t n = read(fd, bytes.data() + size, MaxFileBytes - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (!file.Close()) return std::strerror(errno);
  const DecodedKeyFile decoded = DecodeKeyFile(std::span(bytes.data(), size), out.slots);
  out.count = decoded.count;
  out.trailingBytes = decoded.partial;
  out.terminated = decoded.terminated;
  return {};
}

}  // namespace keyseq
