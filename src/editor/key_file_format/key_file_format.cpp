/*
 * Converts between the bytes of a key file and records in memory. On disk a record is its ASCII
 * code, its scan code and its time, low byte first. Decoding first settles how the bytes end, then
 * fills the slots and empties those left over, so the slots never keep anything from an earlier
 * file. Encoding writes the same layout and closes it with two zero bytes.
 */
#include "editor/key_file_format.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace keyseq {

namespace {

// How the file whose first bytes (at least KeyFileBytesSeen, when it has as
// many) are `bytes` ends.
DecodedKeyFile InspectKeyFile(std::span<const std::uint8_t> bytes) {
  DecodedKeyFile found;
  const std::size_t read = bytes.size() < MaxKeyFileRead ? bytes.size() : MaxKeyFileRead;
  found.count = static_cast<std::uint16_t>(read / KeyRecordBytes);
  // What follows the last whole record. This is cut from all the bytes given, not just the first
  // MaxKeyFileRead, so a terminator behind a full list is seen here too.
  const std::span<const std::uint8_t> after = bytes.subspan(found.count * KeyRecordBytes);
  // Tested first, or these two zero bytes would pass for a partial record or for data past the
  // limit. With 10 bytes, count is 2 and two bytes remain: both zero is a terminator, anything
  // else a partial record of 2.
  if (after.size() == 2 && after[0] == 0 && after[1] == 0) {
    found.end = KeyFileEnd::Terminator;
  } else if (bytes.size() > MaxKeyFileRead) {
    found.end = KeyFileEnd::PastLimit;
  } else if (read % KeyRecordBytes != 0) {
    found.end = KeyFileEnd::PartialRecord;
    found.partial = static_cast<std::uint8_t>(read % KeyRecordBytes);
  }
  return found;
}

}  // namespace

DecodedKeyFile DecodeKeyFile(std::span<const std::uint8_t> bytes,
                             std::span<KeyRecord, SlotCount> slots) {
  const DecodedKeyFile found = InspectKeyFile(bytes);
  if (bytes.size() > MaxKeyFileRead) bytes = bytes.first(MaxKeyFileRead);
  std::size_t i = 0;
  for (; i < found.count; ++i) {
    const std::uint8_t* record = &bytes[i * KeyRecordBytes];
    slots[i] =
        KeyRecord{record[0], record[1], static_cast<std::uint16_t>(record[2] | record[3] << 8)};
  }
  // A terminator comes through here as well and simply becomes an empty record.
  if (i * KeyRecordBytes < bytes.size()) {
    // The bytes of a record cut short, the rest of its slot zero.
    std::array<std::uint8_t, KeyRecordBytes> record{};
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i * KeyRecordBytes), bytes.end(),
              record.begin());
    // At most three bytes can be left over, so the high byte of the time is always 0.
    slots[i++] = KeyRecord{record[0], record[1], record[2]};
  }
  std::fill(slots.begin() + static_cast<std::ptrdiff_t>(i), slots.end(), KeyRecord{});
  return found;
}

std::span<const std::uint8_t> EncodeKeyFile(std::span<const KeyRecord> records, KeyFileBytes& out) {
  std::size_t n = 0;
  // Records beyond MaxKeys are dropped without notice.
  for (const KeyRecord& record :
       records.first(records.size() < MaxKeys ? records.size() : MaxKeys)) {
    out[n++] = record.Ascii;
    out[n++] = record.Scan;
    out[n++] = static_cast<std::uint8_t>(record.Time & 0xFF);
    out[n++] = static_cast<std::uint8_t>(record.Time >> 8);
  }
  out[n++] = 0;  // the terminator: an empty key pair, no time
  out[n++] = 0;
  return std::span<const std::uint8_t>(out.data(), n);
}

}  // namespace keyseq
