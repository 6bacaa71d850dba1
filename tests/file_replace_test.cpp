// Replacing files: the new file that has no name until it is complete, and
// the in-place writer's guard against a file swapped in after its checks.
// Saving as a whole is tested in key_file_test.
#include "system/file_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

class PendingFileTest : public ::testing::Test {
 protected:
  PendingFileTest() : directory(OpenDirectoryOf(dir / "list.keys")) {}

  std::string Contents(const std::string& name) const {
    const Bytes bytes = ReadFile(dir / name);
    return std::string(bytes.begin(), bytes.end());
  }

  TempDir dir;
  FileDescriptor directory;
};

TEST_F(PendingFileTest, HasNoNameUntilItIsCompleteAndLinked) {
  ASSERT_TRUE(directory.IsOpen());
  if (!dir.MakesUnnamedFiles()) GTEST_SKIP() << "the file system makes no unnamed files";
  const mode_t old = umask(0);
  PendingFile file;
  const bool created = file.Create(directory.Get(), "list.keys", 0600);
  umask(old);
  ASSERT_TRUE(created);
  ASSERT_TRUE(WriteAll(file.Fd(), "the whole list"));
  EXPECT_EQ(dir.Names(), std::set<std::string>{}) << "a crash now leaves nothing behind";
  struct stat st;
  ASSERT_EQ(fstat(file.Fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_TRUE(file.Link("list.keys"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(dir.Names(), std::set<std::string>{"list.keys"});
  EXPECT_EQ(Contents("list.keys"), "the whole list");
}

TEST_F(PendingFileTest, LinkNeverReplacesWhatHasTheName) {
  WriteFile(dir / "list.keys", {'o', 'l', 'd'});
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  {
    PendingFile file;
    ASSERT_TRUE(file.Create(directory.Get(), "list.keys", 0600));
    ASSERT_TRUE(WriteAll(file.Fd(), "new"));
    for (const char* name : {"list.keys", "dangling"}) {
      SCOPED_TRACE(name);
      errno = 0;
      EXPECT_FALSE(file.Link(name));
      EXPECT_EQ(errno, EEXIST);
    }
  }
  EXPECT_EQ(Contents("list.keys"), "old");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"list.keys", "dangling"}));
}

TEST_F(PendingFileTest, ReplaceTakesThePlaceOfTheOldFileAndLeavesNoOtherName) {
  WriteFile(dir / "list.keys", {'o', 'l', 'd'});
  PendingFile file;
  ASSERT_TRUE(file.Create(directory.Get(), "list.keys", 0600));
  ASSERT_TRUE(WriteAll(file.Fd(), "new"));
  ASSERT_TRUE(file.Replace("list.keys"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Contents("list.keys"), "new");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"list.keys"});
}

// Puts this process (a child of the test) in a mount namespace of its own
// and unmounts /proc there, so that nothing else loses /proc.
bool LeaveProc() {
  return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         umount2("/proc", MNT_DETACH) == 0;
}

// Runs `body` in a child process without /proc. Returns the child's exit
// status: `body`'s result, or NoNamespace when /proc cannot be unmounted.
constexpr int NoNamespace = 10;
int WithoutProc(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(LeaveProc() ? body() : NoNamespace);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether the kernel names this process's open files by their descriptor
// (linkat with AT_EMPTY_PATH) in `dir`.
bool NamesByDescriptor(int dir) {
  return linkat(dir, "", dir, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}

// Without /proc an unnamed file is named by its descriptor where the kernel
// allows it; where it does not, the file gets a hidden temporary name,
// readable by this user alone, which goes when the file is named or given up.
TEST_F(PendingFileTest, WithoutProcTheFileHasNoNameOrAHiddenOneThatGoes) {
  const int status = WithoutProc([&] {
    const bool unnamed = NamesByDescriptor(directory.Get()) && dir.MakesUnnamedFiles();
    {
      PendingFile given;
      if (!given.Create(directory.Get(), "list.keys", 0600)) return 11;
      const std::set<std::string> names = dir.Names();
      if (unnamed ? !names.empty()
                  : names.size() != 1 || names.begin()->rfind(".list.keys.keyseq-", 0) != 0) {
        return 12;
      }
      struct stat st;
      if (fstat(given.Fd(), &st) != 0 || (st.st_mode & 07777) != 0600) return 13;
    }
    if (!dir.Names().empty()) return 14;  // given up: no name is left
    PendingFile named;
    if (!named.Create(directory.Get(), "list.keys", 0600) || !WriteAll(named.Fd(), "new") ||
        !named.Link("list.keys") || !named.Close()) {
      return 15;
    }
    return dir.Names() == std::set<std::string>{"list.keys"} ? 0 : 16;
  });
  if (status == NoNamespace) GTEST_SKIP() << "needs root to unmount /proc in a mount namespace";
  EXPECT_EQ(status, 0) << "11 create, 12 name, 13 mode, 14 left, 15 link, 16 names";
  EXPECT_EQ(Contents("list.keys"), "new");
}

// kill -9 at many moments of saves without /proc: the file is always one of
// the lists saved, whole, and no partial file is left beside it. A name can
// be left only by a kill in the instant between naming the new file and the
// rename over the old one, and then it holds a whole list.
TEST_F(PendingFileTest, AKillDuringASaveWithoutProcLeavesNoPartialFile) {
  if (!NamesByDescriptor(directory.Get()) || !dir.MakesUnnamedFiles()) {
    GTEST_SKIP() << "unnamed files cannot be named by their descriptor here";
  }
  const std::string file = dir / "list.keys";
  std::vector<Bytes> lists;
  for (const std::uint8_t fill : {'a', 'b', 'c'}) lists.emplace_back(MaxReplaceBytes - 6, fill);
  std::mt19937 random(std::random_device{}());
  int left = 0;
  int partial = 0;
  for (int trial = 0; trial < 150; ++trial) {
    WriteFile(file, lists[0]);
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(progress[0]);
      if (!LeaveProc()) _exit(NoNamespace);
      for (std::size_t i = 1;; ++i) {
        if (write(progress[1], "s", 1) != 1 || !ReplaceFile(file, lists[1 + i % 2])) _exit(20);
      }
    }
    close(progress[1]);
    // After a few saves, at a moment somewhere in the next one.
    const int saves = std::uniform_int_distribution<int>(1, 4)(random);
    char byte;
    int seen = 0;
    while (seen < saves && read(progress[0], &byte, 1) == 1) ++seen;
    for (volatile int spin = std::uniform_int_distribution<int>(0, 200000)(random); spin > 0;) {
      spin = spin - 1;
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(progress[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == NoNamespace) {
      GTEST_SKIP() << "needs root to unmount /proc in a mount namespace";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saves stopped before the kill";
    const Bytes after = ReadFile(file);
    EXPECT_TRUE(std::ranges::find(lists, after) != lists.end()) << after.size() << " bytes";
    for (const std::string& name : dir.Names()) {
      if (name == "list.keys") continue;
      ++left;
      const Bytes bytes = ReadFile(dir / name);
      if (std::ranges::find(lists, bytes) == lists.end()) ++partial;
      std::filesystem::remove(dir / name);
    }
  }
  EXPECT_EQ(partial, 0) << left << " files left beside the list";
}

TEST(OpenCheckedFile, OpensOnlyTheFileThatWasChecked) {
  TempDir dir;
  WriteFile(dir / "checked", {1});
  WriteFile(dir / "other", {2});
  ASSERT_EQ(symlink("checked", (dir / "link").c_str()), 0);
  struct stat checked;
  ASSERT_EQ(stat((dir / "checked").c_str(), &checked), 0);
  const FileDescriptor directory = OpenDirectoryOf(dir / "checked");
  EXPECT_TRUE(OpenCheckedFile(directory.Get(), "checked", checked, O_RDONLY).IsOpen());
  const struct {
    const char* name;
    int error;
  } refused[] = {
      {"other", ESTALE},  // another file put under the name
      {"link", ELOOP},    // a link put there, even to the file checked
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    errno = 0;
    EXPECT_FALSE(OpenCheckedFile(directory.Get(), row.name, checked, O_RDONLY).IsOpen());
    EXPECT_EQ(errno, row.error);
  }
}

// Standard output may be a pipe that another program made non-blocking: a
// write waits for the reader as on a blocking pipe, and nothing is lost.
TEST(WriteAll, WaitsForANonBlockingPipeThatIsFull) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  std::string bytes(1 << 20, '\0');  // far more than a pipe holds
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    const int fd = readEnd.Get();
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);  // the reader blocks
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const bool written = WriteAll(writeEnd.Get(), bytes);
  writeEnd = FileDescriptor();  // the reader sees the end
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << bytes.size();
}

}  // namespace
}  // namespace keyseq::test
