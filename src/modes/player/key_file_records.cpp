/*
 * Loads the key file to play into one static array and returns a view of its whole records. Only a
 * failure to open, read or close it gives nullopt; leftover bytes or an overlong file are reported
 * and the records read still play. A later call reuses the array behind an earlier result.
 */
#include "player/key_file_records.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "editor/key_file_reader.hpp"
#include "system/messages.hpp"

namespace keyseq {
namespace {

// The slots of the file to play: 60 KB, kept off the stack.
std::array<KeyRecord, SlotCount> Slots;

}  // namespace

std::optional<std::span<const KeyRecord>> ReadRecordsToPlay(const std::string& path) {
  KeyFileOpening opening = OpenKeyFileAt(path.c_str());
  if (!opening.file.IsOpen()) {
    ReportMessage("cannot read ", path, std::string(": ") + KeyFileOpeningError(opening.error));
    return std::nullopt;
  }
  DecodedKeyFile found;
  // Close runs only after a good read, and its failure also gives up the records.
  if (!ReadKeyFile(opening.file.Get(), Slots, found) || !opening.file.Close()) {
    ReportMessage("cannot read ", path, {}, errno);
    return std::nullopt;
  }
  if (found.end == KeyFileEnd::PartialRecord) {
    ReportMessage("", path,
                  found.partial == 1
                      ? " ends in 1 byte that is not a whole record; it is not typed"
                      : " ends in " + std::to_string(found.partial) +
                            " bytes that are not a whole record; they are not typed");
  } else if (found.end == KeyFileEnd::PastLimit) {
    ReportMessage("", path, " goes on past 60000 bytes; only its first 15000 records are typed");
  }
  return std::span<const KeyRecord>(Slots.data(), found.count);
}

}  // namespace keyseq
