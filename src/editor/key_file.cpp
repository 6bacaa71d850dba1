#include "editor/key_file.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>

#include "editor/key_file_format.hpp"
#include "editor/runtime_checks.hpp"
#include "system/file_replace.hpp"

namespace keyseq {
namespace {

// The bytes of a file being written: at most 15000 records and the two-byte
// terminator.
KeyFileBytes FileBytes;

}  // namespace

KeyFileOpening OpenKeyFile(std::string_view name) {
  if (name.size() > UsableNameLength) return {FileDescriptor(), ENAMETOOLONG};
  if (name.empty() || name.find('\0') != std::string_view::npos) return {};
  std::array<char, UsableNameLength + 1> path{};
  name.copy(path.data(), name.size());
  // Read access is all loading needs, so a read-only file loads.
  KeyFileOpening opening = OpenKeyFileAt(path.data());
  // Only a missing file starts a new list: the save would write over any
  // other file that cannot be read.
  if (opening.error == ENOENT) opening.error = 0;
  return opening;
}

bool LoadKeyFile(EditorState& editor, FileDescriptor file) {
  if (!file.IsOpen()) return false;
  DecodedKeyFile found;
  if (!ReadKeyFile(file.Get(), editor.KeyList, found)) {
    RuntimeError(FileErrorNumber(errno), EditorCheck::KeyFileRead, __LINE__);
  }
  if (!file.Close()) RuntimeError(FileErrorNumber(errno), EditorCheck::KeyFileClose, __LINE__);
  editor.KeyCount = found.count;
  editor.SlotsWritten = SlotCount;  // the reader has written every slot
  MarkListSaved(editor);
  return true;
}

bool SaveKeyFile(EditorState& editor, std::string_view name) {
  const std::span<const KeyRecord> records(editor.KeyList.data(), editor.KeyCount);
  if (name.size() > UsableNameLength) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!ReplaceFile(name, EncodeKeyFile(records, FileBytes))) return false;
  MarkListSaved(editor);
  return true;
}

}  // namespace keyseq
