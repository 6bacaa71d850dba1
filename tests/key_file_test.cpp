#include "editor/key_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/key_list.hpp"
#include "editor/main_loop.hpp"
#include "editor_fixture.hpp"
#include "headless_console.hpp"
#include "system/file_replace.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t Step = 3;

// The file bytes of the first `count` generated records, `Step` ticks apart.
Bytes Records(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    const KeyRecord r = GeneratedRecord(i, Step);
    bytes.insert(bytes.end(), {r.Ascii, r.Scan, static_cast<std::uint8_t>(r.Time & 0xFF),
                               static_cast<std::uint8_t>(r.Time >> 8)});
  }
  return bytes;
}

const Bytes Terminator = {0, 0};

// What a child process does before its test; false when it cannot be done.
using ChildSetUp = std::function<bool()>;

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// A limit on the size of files the child writes, as `ulimit -f` sets it.
ChildSetUp FileSizeLimit(rlim_t bytes) {
  return [bytes] {
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
}

class KeyFileTest : public EditorTest {
 protected:
  // The list as saving starts from: `count` generated records, changed.
  void SetRecords(int count) {
    FillList(count, Step);
    editor.ListChanged = true;
  }

  TempDir dir;
};

TEST_F(KeyFileTest, LoadsFilesAsTheyAre) {
  WriteFile(dir / "empty", {});
  WriteFile(dir / "terminator", Terminator);
  // One record with a time above 255, then the terminator: little-endian.
  WriteFile(dir / "six", {0x61, 0x1E, 0x02, 0x01, 0, 0});
  // One record and three bytes of a second.
  WriteFile(dir / "seven", {0x61, 0x1E, 0x02, 0x01, 0x62, 0x30, 0x05});
  WriteFile(dir / "full", Records(15000) + Terminator);
  WriteFile(dir / "full-unterminated", Records(15000));
  WriteFile(dir / "longer", Records(15000) + Bytes(100, 0x41));
  WriteFile(dir / "read-only", Records(2) + Terminator);
  ASSERT_EQ(chmod((dir / "read-only").c_str(), 0444), 0);
  // An empty key pair inside the file: all records load, the page stops there.
  WriteFile(dir / "inner-empty", Records(1) + Bytes{0, 0, 9, 0} + Records(2));
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The longest name the editor takes.
  const std::string name255 = dir.LongName(255, 'k');
  WriteFile(name255, Records(1));

  const std::string a = "a         97  30     0    0.0";
  const std::string b = "b         98  48     3    0.2";
  const KeyRecord last = GeneratedRecord(14999, Step);
  struct Case {
    const char* what;
    std::string name;
    int keyCount;
    std::vector<std::pair<int, KeyRecord>> slots;  // slots to check
    std::vector<std::string> rows;                 // rows 3, 4, ... (columns 3..36)
  };
  const Case cases[] = {
      {"a file of 0 bytes", dir / "empty", 0, {{0, {}}}, {""}},
      {"the terminator alone", dir / "terminator", 0, {{0, {}}}, {""}},
      {"one record and the terminator",
       dir / "six",
       1,
       {{0, {0x61, 0x1E, 258}}, {1, {}}},
       {"a         97  30   258   14.3", ""}},
      {"a partial record stands in slot KeyCount",
       dir / "seven",
       1,
       {{0, {0x61, 0x1E, 258}}, {1, {0x62, 0x30, 5}}, {2, {}}},
       {"a         97  30   258   14.3", "b         98  48     5    0.3", ""}},
      {"15000 records and the terminator",
       dir / "full",
       15000,
       {{14999, last}, {15000, {}}},
       {a, b}},
      {"15000 records without the terminator",
       dir / "full-unterminated",
       15000,
       {{14999, last}, {15000, {}}},
       {a, b}},
      {"bytes past 60000 are not read",
       dir / "longer",
       15000,
       {{14999, last}, {15000, {}}},
       {a, b}},
      {"a read-only file loads",
       dir / "read-only",
       2,
       {{1, GeneratedRecord(1, Step)}, {2, {}}},
       {a, b, ""}},
      {"an empty key pair inside the file",
       dir / "inner-empty",
       4,
       {{1, {0, 0, 9}}, {3, GeneratedRecord(1, Step)}},
       {a, ""}},
      {"a name of 255 characters is used as it is",
       name255,
       1,
       {{0, GeneratedRecord(0, Step)}},
       {a, ""}},
      {"a missing file", dir / "missing", 0, {{0, {}}}, {}},
      {"a directory", dir / "directory", 0, {{0, {}}}, {}},
      {"a FIFO", dir / "fifo", 0, {{0, {}}}, {}},
      {"a path through a missing directory", dir / "no/such/file", 0, {{0, {}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.name.c_str());
    EXPECT_EQ(editor.KeyCount, c.keyCount);
    EXPECT_FALSE(editor.ListChanged);
    for (const auto& [index, record] : c.slots) {
      SCOPED_TRACE("slot " + std::to_string(index));
      EXPECT_EQ(editor.KeyList[static_cast<std::size_t>(index)].Ascii, record.Ascii);
      EXPECT_EQ(editor.KeyList[static_cast<std::size_t>(index)].Scan, record.Scan);
      EXPECT_EQ(editor.KeyList[static_cast<std::size_t>(index)].Time, record.Time);
    }
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(ListRow(3 + static_cast<int>(i)), c.rows[i]) << "row " << 3 + i;
    }
    if (c.keyCount >= 21) {
      EXPECT_EQ(ListRow(23), "u        117  22    60    3.3");
    } else {
      // Below the rows written the list area is as the frame left it.
      for (int row = 3 + static_cast<int>(c.rows.size()); row <= 23; ++row) {
        EXPECT_EQ(ListRow(row), "") << "row " << row;
      }
    }
  }
}

TEST_F(KeyFileTest, DeletingAfterAPartialRecordCopiesItsBytesDown) {
  // One record and three bytes of a damaged second one.
  WriteFile(dir / "damaged.keys", {'x', 0x2D, 5, 0, 'y', 0x15, 9});
  const std::string name = dir / "damaged.keys";
  EXPECT_EQ(Run({0x5300}, name.c_str()), std::nullopt);  // Del on record 0
  EXPECT_EQ(editor.KeyCount, 0);
  const KeyRecord partial{'y', 0x15, 9};
  EXPECT_EQ(Slot(0), partial);
  EXPECT_EQ(Slot(1), partial);
  EXPECT_EQ(Slot(2), KeyRecord{});
  // Not empty, so the page shows both copies as rows.
  EXPECT_EQ(ListRow(3), "y        121  21     9    0.5");
  EXPECT_EQ(ListRow(4), "y        121  21     9    0.5");
}

TEST_F(KeyFileTest, AFileThatCannotBeOpenedChangesNothing) {
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  WriteFile(dir / "real", Records(1));
  const std::string withNul = (dir / "real") + std::string(1, '\0') + "x";
  for (const std::string& name : {dir / "missing", dir / "directory", withNul, std::string()}) {
    SCOPED_TRACE(name);
    Start();
    SetList({{'q', 16, 7}});
    editor.ListChanged = true;
    KeyFileOpening opening = OpenKeyFile(name);
    EXPECT_EQ(opening.error, 0);
    LoadKeyFile(editor, std::move(opening.file));
    EXPECT_EQ(editor.KeyCount, 1);
    EXPECT_EQ(editor.KeyList[0], (KeyRecord{'q', 16, 7}));
    EXPECT_EQ(editor.KeyList[1], KeyRecord{});
    EXPECT_TRUE(editor.ListChanged);
    EXPECT_EQ(ListRow(3), "q        113  16     7    0.4");
  }
}

// Only a missing file starts a new list; an existing file that cannot be read
// is an error to tell, or saving would write over it. Run in a child process,
// so that limits and users can be changed.
TEST_F(KeyFileTest, OnlyAMissingFileStartsANewList) {
  WriteFile(dir / "list.keys", Records(2) + Terminator);
  WriteFile(dir / "write-only.keys", Records(2) + Terminator);
  ASSERT_EQ(chmod((dir / "write-only.keys").c_str(), 0200), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  enum Found { File, Nothing, Error };
  struct Case {
    const char* what;
    std::string name;
    Found found;
    int error;
    ChildSetUp setUp;
  };
  const auto nobody = [] { return geteuid() != 0 || BecomeNobody(); };
  const auto noFiles = [] {
    const rlimit none{0, 0};
    return setrlimit(RLIMIT_NOFILE, &none) == 0;
  };
  const Case cases[] = {
      {"a file", dir / "list.keys", File, 0, [] { return true; }},
      {"a missing file", dir / "missing.keys", Nothing, 0, [] { return true; }},
      {"a missing directory", dir / "no/list.keys", Nothing, 0, [] { return true; }},
      {"a directory", dir / "directory", Nothing, 0, [] { return true; }},
      {"a FIFO", dir / "fifo", Nothing, 0, [] { return true; }},
      {"no name", "", Nothing, 0, [] { return true; }},
      {"a file that may be written but not read", dir / "write-only.keys", Error, EACCES, nobody},
      {"a path through a file", dir / "list.keys/x", Error, ENOTDIR, [] { return true; }},
      {"too many open files", dir / "list.keys", Error, EMFILE, noFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!c.setUp()) _exit(100);
      const KeyFileOpening opening = OpenKeyFile(c.name);
      const Found found = opening.file.IsOpen() ? File : opening.error != 0 ? Error : Nothing;
      if (found != c.found) _exit(101 + found);
      _exit(opening.error);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.error) << "100 set-up, 101 file, 102 nothing, 103 error";
  }
}

TEST_F(KeyFileTest, AReadErrorIsFatal) {
  // /proc/self/mem is a regular file whose first bytes cannot be read (EIO).
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  Start();
  const auto status =
      ExitStatusOf([this] { LoadKeyFile(editor, OpenKeyFile("/proc/self/mem").file); });
  EXPECT_EQ(status, 154);
  EXPECT_TRUE(console.restored());
  EXPECT_EQ(console.standardOutput().substr(0, 26), "Runtime error 154 at 0003:");
}

TEST_F(KeyFileTest, SavesTheRecordsAndTheTerminator) {
  struct Case {
    const char* what;
    int records;
    Bytes before;  // the file's contents before, or empty for no file
  };
  const Case cases[] = {
      {"an empty list", 0, {}},
      {"a few records", 5, {}},
      {"15000 records", 15000, {}},
      {"over a longer file", 5, Records(500) + Terminator},
      {"over the same list", 5, Records(5) + Terminator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir / "saved.keys";
    fs::remove(name);
    if (!c.before.empty()) WriteFile(name, c.before);
    SetRecords(c.records);
    ASSERT_TRUE(SaveKeyFile(editor, name));
    const Bytes written = ReadFile(name);
    ASSERT_EQ(written.size(), 4u * c.records + 2u);
    EXPECT_TRUE(written == Records(c.records) + Terminator);
    EXPECT_FALSE(editor.ListChanged);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"saved.keys"});  // no temporary file left
  }
}

TEST_F(KeyFileTest, SavesTimesLittleEndianAndOnlyTheRecordsInUse) {
  SetList({{0x61, 0x1E, 0}, {0x00, 0x3B, 0x1234}, {0x0D, 0x1C, 0xFFFF}});
  Slot(3) = KeyRecord{0x62, 0x30, 5};  // a partial record's bytes after the list
  ASSERT_TRUE(SaveKeyFile(editor, dir / "times.keys"));
  EXPECT_TRUE(ReadFile(dir / "times.keys") == (Bytes{0x61, 0x1E, 0x00, 0x00, 0x00, 0x3B, 0x34, 0x12,
                                                     0x0D, 0x1C, 0xFF, 0xFF, 0, 0}));
}

// Loading writes every slot; starting again clears them all.
TEST_F(KeyFileTest, ALoadedListIsClearedWholeByTheStartValues) {
  SetRecords(30);
  ASSERT_TRUE(SaveKeyFile(editor, dir / "loaded.keys"));
  InitEditorState(editor);
  Start((dir / "loaded.keys").c_str());
  ASSERT_EQ(editor.KeyCount, 30);
  InitEditorState(editor);
  for (int i = 0; i < static_cast<int>(SlotCount); ++i) {
    ASSERT_EQ(editor.KeyList[static_cast<std::size_t>(i)], KeyRecord{}) << i;
  }
}

TEST_F(KeyFileTest, SaveThenLoadGivesTheSameList) {
  SetRecords(30);
  Slot(12) = KeyRecord{0, 0, 77};  // an empty key pair inside the list
  ASSERT_TRUE(SaveKeyFile(editor, dir / "round.keys"));
  const auto saved = editor.KeyList;
  InitEditorState(editor);
  Start((dir / "round.keys").c_str());
  EXPECT_EQ(editor.KeyCount, 30);
  EXPECT_TRUE(editor.KeyList == saved);
}

TEST_F(KeyFileTest, KeepsPermissionsAndCreatesNewFilesAsACreateWould) {
  SetRecords(2);
  const std::string name = dir / "kept.keys";
  WriteFile(name, Records(9));
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  ASSERT_TRUE(SaveKeyFile(editor, name));
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadFile(name) == Records(2) + Terminator);

  // Root saving over someone else's file leaves it theirs.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(name.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(SaveKeyFile(editor, name));
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }

  const mode_t old = umask(027);
  const bool saved = SaveKeyFile(editor, dir / "new.keys");
  umask(old);
  ASSERT_TRUE(saved);
  ASSERT_EQ(stat((dir / "new.keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask
}

TEST_F(KeyFileTest, SavesThroughSymbolicLinks) {
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  WriteFile(dir / "real/target.keys", Records(40));
  struct Case {
    const char* what;
    std::string link;
    std::string linkText;
    std::string target;
  };
  const Case cases[] = {
      {"an absolute link", dir / "absolute", dir / "real/target.keys", dir / "real/target.keys"},
      {"a relative link", dir / "relative", "real/target.keys", dir / "real/target.keys"},
      {"a link to a link", dir / "chain", "relative", dir / "real/target.keys"},
      {"a link to a file not there yet", dir / "dangling", "real/new.keys", dir / "real/new.keys"},
  };
  int records = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(symlink(c.linkText.c_str(), c.link.c_str()), 0);
    SetRecords(++records);
    ASSERT_TRUE(SaveKeyFile(editor, c.link));
    struct stat st;
    ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(ReadFile(c.target) == Records(records) + Terminator);
  }
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"real", "absolute", "relative", "chain", "dangling"}));
  EXPECT_EQ(dir.Names("real"), (std::set<std::string>{"target.keys", "new.keys"}));
}

TEST_F(KeyFileTest, ALinkInAStickyDirectoryIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
  // As the kernel's protected_symlinks rule has it, whether or not the
  // system has it switched on.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const Bytes secret = Records(3) + Terminator;
  struct Case {
    const char* what;
    mode_t dirMode;
    uid_t dirOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in root's sticky directory", 01777, 0, 65534, false},
      {"root's own link there", 01777, 0, 0, true},
      {"the directory owner's link", 01777, 65534, 65534, true},
      {"another user's link in a directory that is not sticky", 0777, 0, 65534, true},
      {"another user's link in a sticky directory others cannot write", 01755, 0, 65534, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string subName = "shared" + std::to_string(++n);
    const std::string sub = dir / subName;
    const std::string target = dir / ("root-only" + std::to_string(n) + ".keys");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chmod(sub.c_str(), c.dirMode), 0);
    ASSERT_EQ(chown(sub.c_str(), c.dirOwner, c.dirOwner), 0);
    WriteFile(target, secret);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string planted = sub + "/list.keys";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), c.linkOwner, c.linkOwner), 0);
    SetRecords(2);
    EXPECT_EQ(SaveKeyFile(editor, planted), c.followed);
    EXPECT_TRUE(ReadFile(target) == (c.followed ? Records(2) + Terminator : secret));
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left as it is";
    EXPECT_EQ(dir.Names(subName), std::set<std::string>{"list.keys"});
  }
}

// Runs `step` in a child process as the user and group nobody (65534);
// returns whether it succeeded.
bool AsNobody(const std::function<bool()>& step) {
  const pid_t pid = fork();
  if (pid == 0) _exit(BecomeNobody() && step() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A link anywhere in the path, not only at its end: in a sticky
// world-writable directory, another user's link to a directory of root's
// cannot make root's save write there, whether or not the kernel protects
// links itself.
TEST_F(KeyFileTest, ALinkInTheDirectoryPartIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string open = dir / "open";  // world-writable, not sticky
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((shared + "/sub").c_str(), 0755), 0);
  const std::string rootOnly = dir / "root-only";
  ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((rootOnly + "/deeper").c_str(), 0700), 0);
  const Bytes secret = Records(3) + Terminator;
  // Planted by nobody, as a user of the shared directory would.
  ASSERT_TRUE(AsNobody([&] {
    return symlink(rootOnly.c_str(), (shared + "/evil").c_str()) == 0 &&
           symlink("evil", (shared + "/relative").c_str()) == 0 &&
           symlink(rootOnly.c_str(), (open + "/evil").c_str()) == 0;
  }));
  ASSERT_EQ(symlink(rootOnly.c_str(), (shared + "/roots").c_str()), 0);
  ASSERT_EQ(symlink((shared + "/evil").c_str(), (dir / "via").c_str()), 0);
  struct Case {
    const char* what;
    std::string path;    // the name saved under
    std::string target;  // the file in the root-only directory it leads to
    bool followed;
  };
  const Case cases[] = {
      {"nobody's link as the directory", shared + "/evil/t.keys", "t.keys", false},
      {"nobody's link further up", shared + "/evil/deeper/t.keys", "deeper/t.keys", false},
      {"reached through ..", shared + "/sub/../evil/t.keys", "t.keys", false},
      {"nobody's link to nobody's link", shared + "/relative/t.keys", "t.keys", false},
      {"root's link to nobody's link", dir / "via/t.keys", "t.keys", false},
      {"root's own link there", shared + "/roots/t.keys", "t.keys", true},
      {"nobody's link in a directory that is not sticky", open + "/evil/t.keys", "t.keys", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = rootOnly + "/" + c.target;
    WriteFile(target, secret);
    SetRecords(2);
    EXPECT_EQ(SaveKeyFile(editor, c.path), c.followed);
    EXPECT_TRUE(ReadFile(target) == (c.followed ? Records(2) + Terminator : secret));
    // The emergency save finds its directory the same way.
    EXPECT_EQ(OpenDirectoryOf(c.path).IsOpen(), c.followed);
    if (c.followed) continue;
    EXPECT_EQ(errno, EACCES);
    SetRecords(2);
    // Nor is a new file made there.
    const auto renamed = [](const std::string& path) {
      return path.substr(0, path.size() - 6) + "new.keys";
    };
    EXPECT_FALSE(SaveKeyFile(editor, renamed(c.path)));
    EXPECT_FALSE(fs::exists(renamed(target)));
  }
}

TEST_F(KeyFileTest, WritesInPlaceWhereARenameWouldNotKeepTheFile) {
  WriteFile(dir / "one.keys", Records(50));
  ASSERT_EQ(link((dir / "one.keys").c_str(), (dir / "two.keys").c_str()), 0);
  SetRecords(2);
  ASSERT_TRUE(SaveKeyFile(editor, dir / "two.keys"));
  // Both names still are the one file, and it has the new contents.
  EXPECT_TRUE(ReadFile(dir / "one.keys") == Records(2) + Terminator);
  struct stat st;
  ASSERT_EQ(stat((dir / "one.keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"one.keys", "two.keys"}));

  if (access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
  EXPECT_TRUE(SaveKeyFile(editor, "/dev/null"));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Runs SaveKeyFile(editor, name) in a child process after `setUp`, with
// SIGXFSZ ignored as keyseq ignores it. Returns whether it saved, or nothing
// when the child could not be set up.
std::optional<bool> SaveInChild(EditorState& editor, const std::string& name,
                                const ChildSetUp& setUp) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (!setUp()) _exit(2);
    _exit(SaveKeyFile(editor, name) ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == 2) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// Runs SaveKeyFile(editor, name) as the user and group nobody (65534) in a
// child process; returns whether it saved.
bool SavesAsNobody(EditorState& editor, const std::string& name) {
  return SaveInChild(editor, name, BecomeNobody) == true;
}

TEST_F(KeyFileTest, AFileAUserMayWriteButNotReplaceIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const Bytes old = Records(7) + Terminator;
  const Bytes saved = Records(2) + Terminator;
  // Directories root owns: one nobody may not write, one sticky for all;
  // and one of nobody's own, holding root's file.
  ASSERT_EQ(mkdir((dir / "closed").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "sticky").c_str(), 01777), 0);
  ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir / "nobodys").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "nobodys").c_str(), 65534, 65534), 0);
  SetRecords(2);
  for (const char* sub : {"closed", "sticky", "nobodys"}) {
    SCOPED_TRACE(sub);
    const std::string file = dir / (std::string(sub) + "/list.keys");
    WriteFile(file, old);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    EXPECT_TRUE(SavesAsNobody(editor, file));
    EXPECT_EQ(ReadFile(file), saved);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the file stays root's";
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(dir.Names(sub), std::set<std::string>{"list.keys"});
  }
  // What nobody may not write stays as it was.
  const std::string closed = dir / "closed/mine.keys";
  WriteFile(closed, old);
  ASSERT_EQ(chmod(closed.c_str(), 0644), 0);
  EXPECT_FALSE(SavesAsNobody(editor, closed));
  EXPECT_EQ(ReadFile(closed), old);
  EXPECT_FALSE(SavesAsNobody(editor, dir / "closed/new.keys"));
  EXPECT_EQ(dir.Names("closed"), (std::set<std::string>{"list.keys", "mine.keys"}));
}

TEST_F(KeyFileTest, FailuresLeaveEveryFileUntouched) {
  const Bytes old = Records(7) + Terminator;
  WriteFile(dir / "read-only.keys", old);
  ASSERT_EQ(chmod((dir / "read-only.keys").c_str(), 0444), 0);
  WriteFile(dir / "plain.keys", old);
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  ASSERT_EQ(symlink("read-only.keys", (dir / "link-to-read-only").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", (dir / "loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (dir / "loop-b").c_str()), 0);
  const std::string withNul = (dir / "plain.keys") + std::string(1, '\0') + "x";
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"a missing directory", dir / "no/such/dir.keys"},
      {"a read-only file", dir / "read-only.keys"},
      {"a link to a read-only file", dir / "link-to-read-only"},
      {"a directory", dir / "directory"},
      {"a name ending in a slash", dir / "plain.keys/"},
      {"a link loop", dir / "loop-a"},
      {"an empty name", ""},
      {"a name with a NUL byte", withNul},
      {"a full disk", "/dev/full"},
  };
  const auto names = dir.Names();
  Start();
  const std::string screen = Row(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.name == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
    SetRecords(3);
    EXPECT_FALSE(SaveKeyFile(editor, c.name));
    EXPECT_TRUE(editor.ListChanged);
    EXPECT_EQ(dir.Names(), names);
    EXPECT_TRUE(ReadFile(dir / "read-only.keys") == old);
    EXPECT_TRUE(ReadFile(dir / "plain.keys") == old);
    EXPECT_TRUE(fs::is_empty(dir / "directory"));
    EXPECT_EQ(Row(12), screen);  // no message
  }
}

// Two saves in place of one file: the second waits for the lock the first
// holds, and fails with the file as the first left it when the lock is held
// too long. The lock is held here as another keyseq would hold it.
TEST_F(KeyFileTest, ASaveInPlaceWaitsForTheLockOnTheFile) {
  const std::string file = dir / "list.keys";
  const Bytes old = Records(7) + Terminator;
  WriteFile(file, old);
  ASSERT_EQ(link(file.c_str(), (dir / "second").c_str()), 0);  // so it is written in place
  FileDescriptor held(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held.IsOpen());
  ASSERT_EQ(flock(held.Get(), LOCK_EX), 0);
  SetRecords(2);

  // The children close their copy of the descriptor (the lock stays, held by
  // this process's), so that only the save's own open shows in them.
  // Held for the whole save: it gives up, the file untouched.
  const pid_t giving = fork();
  if (giving == 0) {
    held = FileDescriptor();
    _exit(SaveKeyFile(editor, file) ? 0 : errno == EWOULDBLOCK ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(giving, &status, 0), giving);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0 saved, 2 another error";
  EXPECT_TRUE(ReadFile(file) == old);

  // Given up while the save waits: it goes on and saves.
  const pid_t waiting = fork();
  if (waiting == 0) {
    held = FileDescriptor();
    _exit(SaveKeyFile(editor, file) ? 0 : 1);
  }
  struct stat target;
  ASSERT_EQ(stat(file.c_str(), &target), 0);
  const auto hasItOpen = [&] {
    const std::string fds = "/proc/" + std::to_string(waiting) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fds, error)) {
      struct stat st;
      if (stat(entry.path().c_str(), &st) == 0 && st.st_ino == target.st_ino &&
          st.st_dev == target.st_dev) {
        return true;
      }
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!hasItOpen() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ReadFile(file) == old) << "nothing written while the lock is held";
  ASSERT_EQ(flock(held.Get(), LOCK_UN), 0);
  ASSERT_EQ(waitpid(waiting, &status, 0), waiting);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReadFile(file) == Records(2) + Terminator);
}

TEST_F(KeyFileTest, AFailedInPlaceSaveLeavesTheOldBytes) {
  // Hard-linked files are written in place. Each old file is shorter than
  // the list or as long, so that overwriting would show.
  const Bytes small = Records(10) + Terminator;  // 42 bytes
  const Bytes large = Records(5000);             // 20000 bytes
  const auto both = [](ChildSetUp a, ChildSetUp b) { return [a, b] { return a() && b(); }; };
  struct Case {
    const char* what;
    std::string sub;  // the directory of the file
    Bytes old;
    int records;  // in the list saved
    ChildSetUp setUp;
    bool needsRoot;
  };
  const std::string small16k = dir / "small";
  const Case cases[] = {
      {"a size limit below the new length", "", small, 15000, FileSizeLimit(8192), false},
      // The space is there already, so only the write meets the limit, after
      // 8192 bytes of it: those are written back.
      {"a size limit met in the middle of the write", "", large, 2500, FileSizeLimit(8192), false},
      {"a full disk", "small", small, 15000, [] { return true; }, true},
      {"another user's file, as nobody, under a size limit", "closed", small, 15000,
       both(FileSizeLimit(8192), BecomeNobody), true},
  };
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(small16k.c_str(), 0755), 0);
  }
  const bool mounted =
      root &&
      std::system(
          ("mount -t tmpfs -o size=16k keyseq-test '" + small16k + "' 2>/dev/null").c_str()) == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    if (c.sub == "small" && !mounted) continue;
    const std::string file = dir / (c.sub.empty() ? "list.keys" : c.sub + "/list.keys");
    const std::string second = dir / (c.sub.empty() ? "second" : c.sub + "/second");
    WriteFile(file, c.old);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(link(file.c_str(), second.c_str()), 0);
    SetRecords(c.records);
    EXPECT_EQ(SaveInChild(editor, file, c.setUp), false);
    EXPECT_TRUE(ReadFile(file) == c.old) << ReadFile(file).size() << " bytes";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    std::filesystem::remove(file);
    std::filesystem::remove(second);
  }
  if (mounted) {
    EXPECT_EQ(std::system(("umount '" + small16k + "'").c_str()), 0);
  }
}

TEST_F(KeyFileTest, AFullDiskFailsAndKeepsTheOldFile) {
  // A file system of 16 KiB: 15000 records do not fit.
  const std::string mount = dir / "small";
  ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
  const std::string command = "mount -t tmpfs -o size=16k keyseq-test '" + mount + "' 2>/dev/null";
  if (geteuid() != 0 || std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  const std::string name = mount + "/list.keys";
  WriteFile(name, Records(5) + Terminator);
  SetRecords(15000);
  const bool saved = SaveKeyFile(editor, name);
  const Bytes after = ReadFile(name);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(mount)) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(std::system(("umount '" + mount + "'").c_str()), 0);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(after == Records(5) + Terminator);
  EXPECT_EQ(left, std::set<std::string>{"list.keys"});
}

TEST_F(KeyFileTest, UsesANameOf255CharactersAsItIsAndRefusesALongerOne) {
  const std::string name255 = dir.LongName(255, 's');
  const std::string name256 = name255 + "s";
  SetRecords(4);
  ASSERT_TRUE(SaveKeyFile(editor, name255));
  EXPECT_TRUE(ReadFile(name255) == Records(4) + Terminator);
  EXPECT_FALSE(editor.ListChanged);

  // One character more is never cut to the name before it: no file is opened
  // or written under either name.
  SetRecords(2);
  errno = 0;
  EXPECT_FALSE(SaveKeyFile(editor, name256));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(editor.ListChanged);
  EXPECT_TRUE(ReadFile(name255) == Records(4) + Terminator);
  EXPECT_FALSE(fs::exists(name256));
  const KeyFileOpening opening = OpenKeyFile(name256);
  EXPECT_EQ(opening.error, ENAMETOOLONG);
  EXPECT_FALSE(opening.file.IsOpen());
}

TEST_F(KeyFileTest, LoadsTheBundledExample) {
  Start(KEYSEQ_EXAMPLES "/hello.keys");
  EXPECT_EQ(editor.KeyCount, 34);
  EXPECT_TRUE(ReadFile(KEYSEQ_EXAMPLES "/hello.keys").size() == 4u * editor.KeyCount + 2u);
  EXPECT_EQ(ListRow(3), "H         72  35     0    0.0");
  EXPECT_EQ(ListRow(4), "e        101  18     3    0.2");
  EXPECT_EQ(ListRow(15), "Enter     13  28    36    2.0");
  EXPECT_EQ(ListRow(16), "F1         0  59    39    2.2");
  for (int i = 1; i < editor.KeyCount; ++i) EXPECT_GE(Slot(i).Time, Slot(i - 1).Time) << i;
}

}  // namespace
}  // namespace keyseq::test
