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

#include <cerrno>
#include <set>
#include <string>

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

// Without /proc a process cannot name an unnamed file: it gets a hidden
// temporary name, readable by itself alone, which goes when the file is named
// or given up.
TEST_F(PendingFileTest, WithoutProcAHiddenNameIsUsedAndRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to unmount /proc in a mount namespace";
  const pid_t pid = fork();
  if (pid == 0) {
    // In a mount namespace of its own, so that nothing else loses /proc.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0) {
      _exit(10);
    }
    {
      PendingFile given;
      if (!given.Create(directory.Get(), "list.keys", 0600)) _exit(11);
      const std::set<std::string> names = dir.Names();
      if (names.size() != 1 || names.begin()->rfind(".list.keys.keyseq-", 0) != 0) _exit(12);
      struct stat st;
      if (fstat(given.Fd(), &st) != 0 || (st.st_mode & 07777) != 0600) _exit(13);
    }
    if (!dir.Names().empty()) _exit(14);  // given up: the hidden name is gone
    PendingFile named;
    if (!named.Create(directory.Get(), "list.keys", 0600) || !WriteAll(named.Fd(), "new") ||
        !named.Link("list.keys") || !named.Close()) {
      _exit(15);
    }
    _exit(dir.Names() == std::set<std::string>{"list.keys"} ? 0 : 16);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot unmount /proc here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11 create, 12 name, 13 mode, 14 left, 15 link, 16 names";
  EXPECT_EQ(Contents("list.keys"), "new");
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

}  // namespace
}  // namespace keyseq::test
