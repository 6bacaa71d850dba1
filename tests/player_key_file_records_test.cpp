/*
 * Writes small key files and checks what ReadKeyFileRecords makes of them: the records, the count
 * of bytes left over and whether a terminator was found. A record is four bytes: character, scan
 * code and a 16-bit time, low byte first. Files that cannot be read must give a reason and leave
 * no records.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/key_file_records.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// The file bytes of `count` records: letters a..z in turn, 3 ticks apart.
Bytes Records(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    // Record 100 gets time 300, or 0x012C, stored as 2C 01. Even the last of 15000 records has
    // time 44997, which still fits 16 bits.
    const auto time = static_cast<std::uint16_t>(3 * i);
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>('a' + i % 26), 0x1E,
                  static_cast<std::uint8_t>(time & 0xFF), static_cast<std::uint8_t>(time >> 8)});
  }
  return bytes;
}

TEST(KeyFileRecords, ReadsAsTheEditorLoads) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t count;
    // Bytes read after the last whole record; a terminator's two count here too.
    std::size_t trailing;
    // Two trailing bytes alone are not enough: both must be zero.
    bool terminated;
  };
  const Case cases[] = {
      {"empty", {}, 0, 0, false},
      {"terminator", {0, 0}, 0, 2, true},
      {"one-record", Records(1) + Bytes{0, 0}, 1, 2, true},
      {"unterminated", Records(2), 2, 0, false},
      // One record and three bytes of a second: they are no record.
      {"partial", Records(1) + Bytes{0x62, 0x30, 5}, 1, 3, false},
      {"two-odd-bytes", Records(1) + Bytes{0x62, 0x30}, 1, 2, false},
      // An empty key pair inside the file is a record like any other.
      {"inner-empty", Records(1) + Bytes{0, 0, 9, 0} + Records(2) + Bytes{0, 0}, 4, 2, true},
      // At most 15000 records; the terminator and anything after them are not read.
      {"full", Records(15000) + Bytes{0, 0}, 15000, 0, false},
      {"longer", Records(15000) + Bytes(101, 0x41), 15000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    KeyFileRecords records;
    // An empty string means success; otherwise it is the reason for the failure.
    ASSERT_EQ(ReadKeyFileRecords(dir / c.name, records), "");
    EXPECT_EQ(records.count, c.count);
    EXPECT_EQ(records.trailingBytes, c.trailing);
    EXPECT_EQ(records.terminated, c.terminated);
    for (std::size_t i = 0; i < records.count; ++i) {
      const std::uint8_t* r = c.bytes.data() + 4 * i;
      // An assertion, so that a shifted read stops at its first wrong record instead of reporting
      // thousands.
      ASSERT_EQ(records.Records()[i],
                (KeyRecord{r[0], r[1], static_cast<std::uint16_t>(r[2] | r[3] << 8)}))
          << "record " << i;
    }
  }
}

TEST(KeyFileRecords, TimesAreLittleEndian) {
  TempDir dir;
  // The time bytes 34 12 must read as 0x1234; swapped they would give 0x3412.
  WriteFile(dir / "f", {0x61, 0x1E, 0x34, 0x12, 0, 0});
  KeyFileRecords records;
  ASSERT_EQ(ReadKeyFileRecords(dir / "f", records), "");
  ASSERT_EQ(records.count, 1u);
  EXPECT_EQ(records.Records()[0], (KeyRecord{0x61, 0x1E, 0x1234}));
}

TEST(KeyFileRecords, SaysWhyAFileCannotBeRead) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  // Nothing opens the fifo for writing, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "directory", "not a regular file"},
      {dir / "fifo", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    KeyFileRecords records;
    // A count left from an earlier read must be reset even when the new read fails.
    records.count = 7;
    EXPECT_EQ(ReadKeyFileRecords(c.path, records), c.reason);
    EXPECT_EQ(records.count, 0u);
  }
}

}  // namespace
}  // namespace keyseq::test
