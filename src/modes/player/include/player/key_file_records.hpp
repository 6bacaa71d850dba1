// The records of a key file, read for playing as the editor loads them.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "editor/key_record.hpp"

namespace keyseq {

// The records of one key file.
struct KeyFileRecords {
  std::array<KeyRecord, SlotCount> slots{};
  std::size_t count = 0;          // records read, 0..15000
  std::size_t trailingBytes = 0;  // bytes of a partial record after them: 2 for the terminator
  bool terminated = false;        // those bytes are the two zero bytes of the terminator

  std::span<const KeyRecord> Records() const { return {slots.data(), count}; }
};

// Reads the key file at `path` into `out` by the editor's loading rules: at
// most 60000 bytes (15000 records) from the start, a trailing part of a record
// not counted, the terminator not looked for, and a record whose codes are
// both 0 kept like any other. Returns an empty text on success, else why the
// file cannot be read ("No such file or directory", "not a regular file").
std::string ReadKeyFileRecords(const std::string& path, KeyFileRecords& out);

}  // namespace keyseq
