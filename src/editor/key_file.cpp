#include "editor/key_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

#include "editor/key_file_format.hpp"
#include "editor/runtime_checks.hpp"
#include "system/file_replace.hpp"

namespace keyseq {
namespace {

// The bytes of a file being read or written: at most 15000 records and the
// two-byte terminator.
KeyFileBytes FileBytes;

}  // namespace

KeyFileOpening OpenKeyFile(std::string_view name) {
  KeyFileOpening opening;
  if (name.size() > UsableNameLength) {
    opening.error = ENAMETOOLONG;
    return opening;
  }
  if (name.empty() || name.find('\0') != std::string_view::npos) return opening;
  std::array<char, UsableNameLength + 1> path{};
  name.copy(path.data(), name.size());
  // Read access is all loading needs, so a read-only file loads. O_NONBLOCK
  // keeps a FIFO from hanging the open.
  FileDescriptor file(open(path.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) {
    // Only a missing file starts a new list: the save would write over any
    // other file that cannot be read.
    if (errno != ENOENT) opening.error = errno;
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

bool LoadKeyFile(EditorState& editor, FileDescriptor file) {
  if (!file.IsOpen()) return false;
  std::size_t size = 0;
  while (size < MaxKeyFileRead) {
    const ssize_t n = read(file.Get(), FileBytes.data() + size, MaxKeyFileRead - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      RuntimeError(FileErrorNumber(errno), EditorCheck::KeyFileRead, __LINE__);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (!file.Close()) RuntimeError(FileErrorNumber(errno), EditorCheck::KeyFileClose, __LINE__);
  editor.KeyCount =
      DecodeKeyFile(std::span<const std::uint8_t>(FileBytes.data(), size), editor.KeyList).count;
  editor.ListChanged = false;
  return true;
}

bool SaveKeyFile(EditorState& editor, std::string_view name) {
  const std::span<const KeyRecord> records(editor.KeyList.data(), editor.KeyCount);
  if (name.size() > UsableNameLength) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!ReplaceFile(name, EncodeKeyFile(records, FileBytes))) return false;
  editor.ListChanged = false;
  return true;
}

}  // namespace keyseq
