#include "editor/emergency_save.hpp"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "editor/key_file.hpp"
#include "editor/key_file_format.hpp"
#include "system/file_replace.hpp"
#include "system/messages.hpp"

namespace keyseq {
namespace {

constexpr int MaxAttempts = 1000;
constexpr std::string_view DefaultName = "keyseq";

// The bytes of the list in the key file format.
KeyFileBytes FileBytes;

// Writes `bytes` to a new file beside `fileName` (in the current directory
// when it is empty) and names it NAME.save, NAME.save.1, ..., the first that
// is free, only once it is complete and synced: a kill leaves nothing or the
// whole list, and no file is ever replaced. The name goes to `name`.
// Returns 0, or the errno of the failure when no file could be written there.
int SaveBeside(std::string_view fileName, std::span<const std::uint8_t> bytes,
               std::span<char> name) {
  const std::string_view path = fileName.empty() ? DefaultName : fileName;
  const FileDescriptor dir = OpenDirectoryOf(path);
  if (!dir.IsOpen()) return errno;
  PendingFile file;
  if (!file.Create(dir.Get(), BaseOf(path), 0600)) return errno;
  if (!WriteAll(file.Fd(), bytes) || fsync(file.Fd()) != 0) return errno;
  for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
    if (!EmergencyFileName(fileName, attempt, name)) return ENAMETOOLONG;
    // The name and its base both end at the name's NUL.
    if (file.Link(BaseOf(name.data()).data())) {
      SyncDirectory(dir.Get());
      // The list is on disk: fsync has reported any error a close could.
      (void)file.Close();
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

bool EmergencyFileName(std::string_view fileName, int attempt, std::span<char> out) {
  const std::string_view base = fileName.empty() ? DefaultName : fileName;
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
  const std::span<const KeyRecord> records(editor.KeyList.data(), editor.KeyCount);
  const std::span<const std::uint8_t> bytes = EncodeKeyFile(records, FileBytes);
  std::array<char, PATH_MAX> name{};
  // Beside the file is best; when its directory cannot take the file, the
  // current directory is the next place to look.
  int error = SaveBeside(editor.FileName.View(), bytes, name);
  if (error != 0 && !editor.FileName.Empty()) error = SaveBeside({}, bytes, name);
  if (error == 0) {
    ReportMessage("the unsaved list was saved to ", name.data());
  } else {
    ReportMessage("the unsaved list could not be saved", {}, {}, error);
  }
}

}  // namespace keyseq
