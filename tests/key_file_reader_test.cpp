// The one reader of key files: how every mode opens a key file and what it
// reads from it. Linked with the key file format's library alone.
#include "editor/key_file_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// The file bytes of `count` records: letters a..z in turn, 3 ticks apart.
Bytes Records(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    const auto time = static_cast<std::uint16_t>(3 * i);
    for (const std::uint8_t byte :
         {static_cast<std::uint8_t>('a' + i % 26), std::uint8_t{0x1E},
          static_cast<std::uint8_t>(time & 0xFF), static_cast<std::uint8_t>(time >> 8)}) {
      bytes.push_back(byte);
    }
  }
  return bytes;
}

// Opens and reads `path` as every mode does; false when it cannot be read.
bool Read(const std::string& path, std::span<KeyRecord, SlotCount> slots, DecodedKeyFile& found,
          int& error) {
  KeyFileOpening opening = OpenKeyFileAt(path.c_str());
  error = opening.error;
  if (!opening.file.IsOpen()) return false;
  const bool read = ReadKeyFile(opening.file.Get(), slots, found);
  error = errno;
  return read && opening.file.Close();
}

TEST(KeyFileReader, ReadsAsTheEditorLoads) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t count;
    KeyFileEnd end;
    std::size_t partial;
  };
  const Case cases[] = {
      {"empty", {}, 0, KeyFileEnd::NoTerminator, 0},
      {"terminator", {0, 0}, 0, KeyFileEnd::Terminator, 0},
      {"one-record", Records(1) + Bytes{0, 0}, 1, KeyFileEnd::Terminator, 0},
      {"unterminated", Records(2), 2, KeyFileEnd::NoTerminator, 0},
      // One record and three bytes of a second: they are no record.
      {"partial", Records(1) + Bytes{0x62, 0x30, 5}, 1, KeyFileEnd::PartialRecord, 3},
      {"two-odd-bytes", Records(1) + Bytes{0x62, 0x30}, 1, KeyFileEnd::PartialRecord, 2},
      // An empty key pair inside the file is a record like any other.
      {"inner-empty", Records(1) + Bytes{0, 0, 9, 0} + Records(2) + Bytes{0, 0}, 4,
       KeyFileEnd::Terminator, 0},
      // At most 15000 records; what follows them only tells how the file ends.
      {"full", Records(15000) + Bytes{0, 0}, 15000, KeyFileEnd::Terminator, 0},
      {"longer", Records(15000) + Bytes(101, 0x41), 15000, KeyFileEnd::PastLimit, 0},
  };
  static std::array<KeyRecord, SlotCount> slots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    DecodedKeyFile found;
    int error = 0;
    ASSERT_TRUE(Read(dir / c.name, slots, found, error)) << std::strerror(error);
    EXPECT_EQ(found.count, c.count);
    EXPECT_EQ(found.end, c.end);
    EXPECT_EQ(found.partial, c.partial);
    for (std::size_t i = 0; i < found.count; ++i) {
      const std::uint8_t* r = c.bytes.data() + 4 * i;
      ASSERT_EQ(slots[i], (KeyRecord{r[0], r[1], static_cast<std::uint16_t>(r[2] | r[3] << 8)}))
          << "record " << i;
    }
  }
}

TEST(KeyFileReader, TimesAreLittleEndian) {
  TempDir dir;
  WriteFile(dir / "f", {0x61, 0x1E, 0x34, 0x12, 0, 0});
  static std::array<KeyRecord, SlotCount> slots;
  DecodedKeyFile found;
  int error = 0;
  ASSERT_TRUE(Read(dir / "f", slots, found, error));
  ASSERT_EQ(found.count, 1u);
  EXPECT_EQ(slots[0], (KeyRecord{0x61, 0x1E, 0x1234}));
}

TEST(KeyFileReader, SaysWhyAFileCannotBeOpened) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  WriteFile(dir / "file", {});
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "file/below", "Not a directory"},
      // The open of a FIFO does not wait for a writer.
      {dir / "directory", "not a regular file"},
      {dir / "fifo", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const KeyFileOpening opening = OpenKeyFileAt(c.path.c_str());
    EXPECT_FALSE(opening.file.IsOpen());
    EXPECT_STREQ(KeyFileOpeningError(opening.error), c.reason);
  }
}

}  // namespace
}  // namespace keyseq::test
