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

// How a key file ends: what stands after the records that every reader
// counts (min(size, 60000) div 4 of them). The one name for it in the program.
enum class KeyFileEnd : std::uint8_t {
  Terminator,     // the two zero bytes, as the editor writes them, and nothing else
  NoTerminator,   // nothing: a save adds the terminator
  PartialRecord,  // one to three bytes of no whole record, other than the terminator
  PastLimit,      // more than 60000 bytes: only the first 60000 are read
};

// What decoding found.
struct DecodedKeyFile {
  std::uint16_t count = 0;  // whole records in the bytes read: KeyCount, 0..15000
  KeyFileEnd end = KeyFileEnd::NoTerminator;
  std::uint8_t partial = 0;  // the bytes of a PartialRecord end (1..3); else 0
};

// The bytes that tell how a key file ends: the 60000 that are decoded at
// most, and three more to tell the terminator of a full list from further
// data. Bytes past them change nothing.
inline constexpr std::size_t KeyFileBytesSeen = MaxKeyFileRead + 3;

// Decodes the first 60000 bytes of `bytes` into `slots`: the whole records go
// to slots 0..count-1; the bytes of a partial record stand at the start of
// slot `count`, the rest of which is zero; every other slot is made empty with
// time 0. The terminator is not looked for: an empty key pair inside the
// bytes is decoded like any record. How the file ends is told from the first
// KeyFileBytesSeen bytes.
DecodedKeyFile DecodeKeyFile(std::span<const std::uint8_t> bytes,
                             std::span<KeyRecord, SlotCount> slots);

// Encodes `records` (at most 15000) and the terminator into `out`; returns the
// 4 * records.size() + 2 bytes written.
std::span<const std::uint8_t> EncodeKeyFile(std::span<const KeyRecord> records, KeyFileBytes& out);

}  // namespace keyseq
