// git shows key files as rows through keyseq --to-text: Debian's git in a
// temporary repository, with a diff driver and an attribute as the manual
// page gives them, and no configuration of the machine or the user.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// The lines of a diff that remove or add something, without the file headers.
std::vector<std::string> ChangedLines(const std::string& diff) {
  std::vector<std::string> lines;
  std::istringstream in(diff);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("---") || line.starts_with("+++")) continue;
    if (line.starts_with('-') || line.starts_with('+')) lines.push_back(line);
  }
  return lines;
}

class GitDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing from this machine's or this user's git configuration.
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", (dir / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_PAGER", "cat", 1);
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_EXTERNAL_DIFF"}) {
      unsetenv(name);
    }
    ASSERT_EQ(Git({"-c", "init.defaultBranch=main", "init", "-q", dir / "repo"}, dir.path()).status,
              0);
    ASSERT_EQ(Git({"config", "user.name", "Key Tester"}).status, 0);
    ASSERT_EQ(Git({"config", "user.email", "keys@example.com"}).status, 0);
    // The two lines of the manual page.
    ASSERT_EQ(Git({"config", "diff.keyseq.textconv", "'" KEYSEQ_BINARY "' --to-text --"}).status,
              0);
    WriteFile(repo + "/.gitattributes", Text("*.keys diff=keyseq\n"));
  }

  static Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

  ProgramRun Git(std::vector<std::string> args, const std::string& directory = {}) {
    args.insert(args.begin(), {"/usr/bin/env", "git"});
    ProgramRun run = RunProgram(args, {.directory = directory.empty() ? repo : directory});
    EXPECT_EQ(run.status, 0) << "git " << args[2] << ": " << run;
    return run;
  }

  static ProgramRun Keyseq(std::vector<std::string> args, const ProgramOptions& options = {}) {
    args.insert(args.begin(), KEYSEQ_BINARY);
    ProgramRun run = RunProgram(args, options);
    EXPECT_EQ(run.status, 0) << run;
    return run;
  }

  TempDir dir;
  std::string repo = dir / "repo";
};

TEST_F(GitDiffTest, ADiffShowsTheOneChangedRow) {
  // 30 letters, 9 ticks apart, and the terminator.
  Bytes bytes;
  for (int i = 0; i < 30; ++i) {
    const KeyRecord r = GeneratedRecord(i);
    bytes.insert(bytes.end(), {r.Ascii, r.Scan, static_cast<std::uint8_t>(r.Time & 0xFF),
                               static_cast<std::uint8_t>(r.Time >> 8)});
  }
  bytes.insert(bytes.end(), {0, 0});
  const std::string file = repo + "/hello.keys";
  WriteFile(file, bytes);
  Git({"add", ".gitattributes", "hello.keys"});
  Git({"commit", "-q", "-m", "Add the key file"});

  // Record 12 gets 500 ticks, edited by hand in the text: the seconds are left
  // as they were, since reading ignores them.
  const std::string oldRow = "  m        109  50   108    6.0";
  std::string text = Keyseq({"--to-text", file}).out;
  const std::size_t at = text.find(oldRow + "\n");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, oldRow.size(), "  m        109  50   500    6.0");
  Keyseq({"--from-text", "-o", file}, {.input = text});

  const std::vector<std::string> changed = {"-" + oldRow, "+  m        109  50   500   27.8"};
  EXPECT_EQ(ChangedLines(Git({"diff"}).out), changed);
  Git({"commit", "-q", "-a", "-m", "Wait longer before the m"});
  EXPECT_EQ(ChangedLines(Git({"show", "HEAD"}).out), changed);
  const std::string log = Git({"log", "-p"}).out;
  for (const std::string& line :
       {changed[0], changed[1], "+" + oldRow, std::string("+# 30 records")}) {
    EXPECT_NE(log.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << log;
  }
  // Without the attribute git sees bytes.
  WriteFile(repo + "/.gitattributes", {});
  EXPECT_NE(Git({"show", "HEAD", "--", "hello.keys"}).out.find("Binary files"), std::string::npos);
}

TEST_F(GitDiffTest, AFileWhoseNameBeginsWithADashIsShownToo) {
  // git names a changed file of the top directory as it is: "-x.keys", which
  // would be an option but for the "--" of the diff driver.
  const std::string file = repo + "/-x.keys";
  WriteFile(file, {0x61, 0x1E, 0, 0, 0, 0});
  Git({"add", ".gitattributes", "--", "-x.keys"});
  Git({"commit", "-q", "-m", "Add the key file"});
  Keyseq({"--from-text", "-o", file}, {.input = "  a 97 30 9 0.5\n"});
  EXPECT_EQ(ChangedLines(Git({"diff"}).out),
            std::vector<std::string>(
                {"-  a         97  30     0    0.0", "+  a         97  30     9    0.5"}));
}

}  // namespace
}  // namespace keyseq::test
