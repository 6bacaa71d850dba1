// The key file format both ways, without files: what decoding reports and
// what encoding writes. Linked with the format's library alone.
#include "editor/key_file_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keyseq::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `count` records: 'a', scan 1Eh, time 300 + i (two bytes, low first).
Bytes Records(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    // Starting at 300 makes both bytes of the time matter: the first record is 61 1E 2C 01, and
    // swapped bytes would read as another time.
    const auto time = static_cast<std::uint16_t>(300 + i);
    // A braced list in a range-for needs one element type, hence the explicit uint8_t on every
    // item.
    for (const std::uint8_t byte :
         {std::uint8_t{'a'}, std::uint8_t{0x1E}, static_cast<std::uint8_t>(time & 0xFF),
          static_cast<std::uint8_t>(time >> 8)}) {
      bytes.push_back(byte);
    }
  }
  return bytes;
}

// `a` is taken by value, so the sum grows a copy or a temporary and the operands stay as they
// were.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What follows the last whole record decides the end: no bytes, exactly two zeros, or one to three
// others. Three zeros are therefore a partial record. After 15000 records, anything but the
// terminator is PastLimit.
TEST(KeyFileFormat, DecodingReportsWhatTheBytesHoldAndHowTheyEnd) {
  const struct {
    const char* what;
    Bytes bytes;
    std::uint16_t count;
    KeyFileEnd end;
    // Stays 0 for PastLimit, even where one or three bytes are left over.
    std::uint8_t partial;
  } rows[] = {
      {"nothing", {}, 0, KeyFileEnd::NoTerminator, 0},
      {"the terminator alone", {0, 0}, 0, KeyFileEnd::Terminator, 0},
      {"two records and the terminator", Records(2) + Bytes{0, 0}, 2, KeyFileEnd::Terminator, 0},
      {"two records, no terminator", Records(2), 2, KeyFileEnd::NoTerminator, 0},
      {"two bytes after the records that are no terminator", Records(2) + Bytes{7, 0}, 2,
       KeyFileEnd::PartialRecord, 2},
      {"three bytes of a record cut short", Records(1) + Bytes{'b', 0x30, 5}, 1,
       KeyFileEnd::PartialRecord, 3},
      {"one byte", {0}, 0, KeyFileEnd::PartialRecord, 1},
      {"three zero bytes", {0, 0, 0}, 0, KeyFileEnd::PartialRecord, 3},
      {"15000 records and the terminator", Records(15000) + Bytes{0, 0}, 15000,
       KeyFileEnd::Terminator, 0},
      {"exactly 15000 records", Records(15000), 15000, KeyFileEnd::NoTerminator, 0},
      {"15000 records and more", Records(15001) + Bytes{0, 0}, 15000, KeyFileEnd::PastLimit, 0},
      {"15000 records and two other bytes", Records(15000) + Bytes{0, 1}, 15000,
       KeyFileEnd::PastLimit, 0},
      {"15000 records and one byte", Records(15000) + Bytes{0}, 15000, KeyFileEnd::PastLimit, 0},
      {"15000 records and three bytes", Records(15000) + Bytes{0, 0, 0}, 15000,
       KeyFileEnd::PastLimit, 0},
  };
  // Static because the array is large for a stack; the rows share it, so each one has to refill
  // it.
  static std::array<KeyRecord, SlotCount> slots;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A value no row expects, so that a slot the decoder did not write shows up.
    slots.fill(KeyRecord{9, 9, 9});
    const DecodedKeyFile found = DecodeKeyFile(row.bytes, slots);
    EXPECT_EQ(found.count, row.count);
    EXPECT_EQ(found.end, row.end);
    EXPECT_EQ(found.partial, row.partial);
    // With a count of 0 there is no last record, and the index would be -1.
    if (row.count > 0) {
      // Record count - 1 has time 300 + count - 1: 301 for two records, 15299 for 15000.
      EXPECT_EQ(slots[row.count - 1],
                (KeyRecord{'a', 0x1E, static_cast<std::uint16_t>(299 + row.count)}));
    }
    // Unused slots are cleared up to the very last, even after a full list.
    EXPECT_EQ(slots[SlotCount - 1], KeyRecord{});
  }
  // The partial record's bytes start slot `count`; the rest of it is zero.
  slots.fill(KeyRecord{9, 9, 9});
  // The missing fourth byte is the high half of the time, so the 5 that is there reads as time 5.
  DecodeKeyFile(Records(1) + Bytes{'b', 0x30, 5}, slots);
  EXPECT_EQ(slots[1], (KeyRecord{'b', 0x30, 5}));
  EXPECT_EQ(slots[2], KeyRecord{});
}

TEST(KeyFileFormat, EncodingWritesTheRecordsAndTheTerminator) {
  static KeyFileBytes out;
  // The times cover zero, two different bytes and the largest value; 1234h must come out as 34 12.
  const std::array<KeyRecord, 3> records = {KeyRecord{0x61, 0x1E, 0}, KeyRecord{0x00, 0x3B, 0x1234},
                                            KeyRecord{0x0D, 0x1C, 0xFFFF}};
  const auto bytes = EncodeKeyFile(records, out);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
            (Bytes{0x61, 0x1E, 0, 0, 0, 0x3B, 0x34, 0x12, 0x0D, 0x1C, 0xFF, 0xFF, 0, 0}));
  // An empty list is still a file of two bytes, the terminator.
  EXPECT_EQ(EncodeKeyFile({}, out).size(), 2u);
  static std::array<KeyRecord, MaxKeys> full{};
  // The longest list must come to exactly the size limit. Its records are all zero, and none of
  // them may be taken for the end.
  EXPECT_EQ(EncodeKeyFile(full, out).size(), MaxKeyFileBytes);
}

}  // namespace
}  // namespace keyseq::test
