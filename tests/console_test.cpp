// The console's services on the installed device: reading keys, the ways
// out, the fatal run-time error and its numbers.
#include "console/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "headless_console.hpp"

namespace keyseq::test {
namespace {

// The errno that `fail` leaves, in a child process so that limits and users
// can be changed without touching the test; -1 when it did not fail.
int ErrnoOf(const std::function<bool()>& fail) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fail() ? errno : 255);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(FileErrorNumber, GivesTheDosNumberOfErrorsAUserMeets) {
  char dir[] = "/tmp/keyseq-errors-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/file";
  const std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(close(open(file.c_str(), O_WRONLY | O_CREAT, 0)), 0);  // no permission at all
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto opens = [](std::string path, int flags) {
    return [path, flags] { return open(path.c_str(), flags) < 0; };
  };
  const struct {
    const char* what;
    std::function<bool()> fail;
    int number;
  } rows[] = {
      {"a missing file", opens(std::string(dir) + "/missing", O_RDONLY), 2},
      {"a path through a file", opens(file + "/x", O_RDONLY), 3},
      {"too many open files",
       [&] {
         const rlimit none{0, 0};
         return setrlimit(RLIMIT_NOFILE, &none) == 0 && open(file.c_str(), O_RDONLY) < 0;
       },
       4},
      {"a file without read permission",
       [&] {
         // Root may read any file: act as another user.
         if (geteuid() == 0 && setuid(65534) != 0) return false;
         return open(file.c_str(), O_RDONLY) < 0;
       },
       5},
      {"reading a directory",
       [&] {
         char byte;
         return read(open(dir, O_RDONLY), &byte, 1) < 0;
       },
       5},
      {"a device that is not ready (a FIFO nobody reads)", opens(fifo, O_WRONLY | O_NONBLOCK), 152},
      {"a data error (memory that cannot be read)",
       [] {
         char byte;
         return read(open("/proc/self/mem", O_RDONLY), &byte, 1) < 0;
       },
       154},
      {"a full disk", [] { return write(open("/dev/full", O_WRONLY), "x", 1) < 0; }, 162},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int error = ErrnoOf(row.fail);
    ASSERT_GT(error, 0) << "the situation could not be made here";
    EXPECT_EQ(FileErrorNumber(error), row.number) << std::strerror(error);
  }
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir);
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
}  // namespace keyseq::test
