// The key file format, both ways: bytes to records and records to bytes. No
// files, no globals: the loader, the save, the emergency save and any other
// reader or writer of key files share it.
//
// A key file has no header: records of 4 bytes (ASCII code, scan code, time
// low byte, time high byte), then a terminator of two zero bytes. A file of n
// records is 4n + 2 bytes long; at most 15000 records are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "editor/key_record.hpp"

namespace keyseq {

inline constexpr std::size_t KeyRecordBytes = 4;
// What decoding reads at most: 15000 records. Further bytes are not looked at.
inline constexpr std::size_t MaxKeyFileRead = MaxKeys * KeyRecordBytes;
// The longest file encoding writes: 15000 records and the terminator.
inline constexpr std::size_t MaxKeyFileBytes = MaxKeyFileRead + 2;

using KeyFileBytes = std::array<std::uint8_t, MaxKeyFileBytes>;

// What decoding found.
struct DecodedKeyFile {
  std::uint16_t count = 0;  // whole records in the bytes read: KeyCount, 0..15000
  std::size_t partial = 0;  // bytes of a record cut short after them (0..3)
  bool terminated = false;  // the records end in the two zero bytes and nothing else
  bool cut = false;         // there were bytes past the first 60000, not read
};

// What DecodeKeyFile finds in `bytes`, without decoding the records.
DecodedKeyFile InspectKeyFile(std::span<const std::uint8_t> bytes);

// Decodes the first 60000 bytes of `bytes` into `slots`: the whole records go
// to slots 0..count-1; the bytes of a partial record stand at the start of
// slot `count`, the rest of which is zero; every other slot is made empty with
// time 0. The terminator is not looked for: an empty key pair inside the
// bytes is decoded like any record.
DecodedKeyFile DecodeKeyFile(std::span<const std::uint8_t> bytes,
                             std::span<KeyRecord, SlotCount> slots);

// Encodes `records` (at most 15000) and the terminator into `out`; returns the
// 4 * records.size() + 2 bytes written.
std::span<const std::uint8_t> EncodeKeyFile(std::span<const KeyRecord> records, KeyFileBytes& out);

}  // namespace keyseq
