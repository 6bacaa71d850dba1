#include "editor/emergency_save.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/file_replace.hpp"
#include "editor/key_file.hpp"
#include "editor/key_file_format.hpp"

namespace keyseq {
namespace {

constexpr int MaxAttempts = 1000;
constexpr std::string_view DefaultName = "keyseq";

// Creates a new emergency file for `fileName`, trying the names in turn.
// Returns the descriptor (and the name in `name`), or -1 with errno set.
int CreateEmergencyFile(std::string_view fileName, std::span<char> name) {
  for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
    if (!EmergencyFileName(fileName, attempt, name)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The bytes of the list in the key file format.
KeyFileBytes FileBytes;

// Best effort: standard error may be gone.
void Report(const char* text) { (void)WriteAll(STDERR_FILENO, std::string_view(text)); }

}  // namespace

bool EmergencyFileName(std::string_view fileName, int attempt, std::span<char> out) {
  const std::string_view base = fileName.empty() ? DefaultName : UsableName(fileName);
  int length;
  if (attempt == 0) {
    length = std::snprintf(out.data(), out.size(), "%.*s.save", static_cast<int>(base.size()),
                           base.data());
  } else {
    length = std::snprintf(out.data(), out.size(), "%.*s.save.%d", static_cast<int>(base.size()),
                           base.data(), attempt);
  }
  return length > 0 && static_cast<std::size_t>(length) < out.size() &&
         base.find('\0') == std::string_view::npos;
}

void EmergencySave(const EditorState& editor, int /*signal*/) {
  if (!editor.ListChanged) return;
  std::array<char, PATH_MAX> name{};
  int fd = CreateEmergencyFile(editor.FileName.View(), name);
  // Beside the file is best; when its directory cannot take a new file, the
  // current directory is the next place to look.
  if (fd < 0 && !editor.FileName.Empty()) fd = CreateEmergencyFile({}, name);
  std::array<char, PATH_MAX + 96> message{};
  if (fd < 0) {
    std::snprintf(message.data(), message.size(),
                  "keyseq: the unsaved list could not be saved: %s\n", std::strerror(errno));
    Report(message.data());
    return;
  }
  const std::span<const KeyRecord> records(editor.KeyList.data(), editor.KeyCount);
  const bool written = WriteAll(fd, EncodeKeyFile(records, FileBytes)) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written && closed) {
    std::snprintf(message.data(), message.size(), "keyseq: the unsaved list was saved to %s\n",
                  name.data());
  } else {
    const int error = errno;
    unlink(name.data());  // a part of the list must not pass for all of it
    std::snprintf(message.data(), message.size(),
                  "keyseq: the unsaved list could not be written to %s: %s\n", name.data(),
                  std::strerror(error));
  }
  Report(message.data());
}

}  // namespace keyseq
