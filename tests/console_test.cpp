// The console's ways out: the fatal run-time error and its numbers.
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "console/headless_console.hpp"

namespace keyseq {
namespace {

TEST(FileErrorNumber, MapsEachErrorToTheNearestDosNumber) {
  const struct {
    int error;
    int number;
  } rows[] = {
      {ENOENT, 2},      {ENOTDIR, 3}, {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},  {EPERM, 5},
      {EISDIR, 5},      {ETXTBSY, 5}, {EBADF, 6},    {EROFS, 150},  {ENXIO, 152}, {ENODEV, 152},
      {ENOMEDIUM, 152}, {EIO, 154},   {ENOSPC, 162}, {EINVAL, 162},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("errno " + std::to_string(row.error));
    EXPECT_EQ(FileErrorNumber(row.error), row.number);
  }
}

TEST(RuntimeError, RestoresThenReportsAndExitsWithTheNumber) {
  HeadlessConsole console;
  const struct {
    int number;
    std::uint16_t check;  // the number of the failing check
    unsigned line;
    const char* expected;
  } rows[] = {
      {201, 1, 0x2A, "Runtime error 201 at 0001:002A.\n"},
      {2, 3, 300, "Runtime error 002 at 0003:012C.\n"},
      {154, 4, 0xABCDE, "Runtime error 154 at 0004:BCDE.\n"},
  };
  std::string expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    try {
      RuntimeError(row.number, row.check, row.line);
      FAIL() << "returned";
    } catch (const HeadlessConsole::ProgramExit& exit) {
      EXPECT_EQ(exit.status, row.number);
    }
    expected += row.expected;
    EXPECT_EQ(console.standardOutput(), expected);
    EXPECT_TRUE(console.restored());
  }
}

}  // namespace
}  // namespace keyseq
