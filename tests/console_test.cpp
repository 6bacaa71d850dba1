// The console's services on the installed device: reading keys, the ways
// out, the fatal run-time error and its numbers.
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <cerrno>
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
    RuntimeCheck check;
    unsigned line;
    const char* expected;
  } rows[] = {
      {201, RuntimeCheck::ListIndex, 0x2A, "Runtime error 201 at 0001:002A.\n"},
      {2, RuntimeCheck::KeyFileRead, 300, "Runtime error 002 at 0003:012C.\n"},
      {154, RuntimeCheck::KeyFileClose, 0xABCDE, "Runtime error 154 at 0004:BCDE.\n"},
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

// A console made inside another (a test's own device inside a fixture's)
// gives the outer one back when it ends: keys and the ways out reach it again.
TEST(HeadlessConsole, GivesBackTheDeviceInstalledBeforeIt) {
  HeadlessConsole outer;
  outer.Keys({0x1E61, 0x3062});
  {
    HeadlessConsole inner;
    inner.Key(0x011B);
    EXPECT_EQ(ReadKeyCode(), 0x011B);
    {
      HeadlessConsole innermost;
      innermost.Key(0x1C0D);
      EXPECT_EQ(ReadKeyCode(), 0x1C0D);
    }
    EXPECT_THROW(ReadKeyCode(), HeadlessConsole::ScriptEnded) << "not the inner console's script";
  }
  EXPECT_EQ(ReadKeyCode(), 0x1E61);
  EXPECT_THROW(EndProgram(0, "bye\n"), HeadlessConsole::ProgramExit);
  EXPECT_TRUE(outer.restored());
  EXPECT_EQ(outer.standardOutput(), "bye\n");
  EXPECT_EQ(outer.keysLeft(), 1u);
}

}  // namespace
}  // namespace keyseq
