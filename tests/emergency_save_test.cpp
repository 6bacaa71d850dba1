// The emergency save: a list with unsaved changes survives SIGTERM and SIGHUP.
#include "editor/emergency_save.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "editor/key_list.hpp"
#include "editor_fixture.hpp"
#include "pty_editor.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::ProcessEnd;
using keyseq::test::PtyOptions;
using keyseq::test::PtyTerminal;
using namespace std::chrono_literals;

constexpr KeyCode KeyA = 0x1E61;
constexpr KeyCode KeyB = 0x3062;

// Three records with the terminator, as the key file holds them.
const Bytes ThreeRecords = {0x61, 0x1E, 0, 0, 0x62, 0x30, 9, 0, 0x63, 0x2E, 18, 0, 0, 0};

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(EmergencyFileName, FollowsTheFileAndCountsUp) {
  const struct {
    std::string_view fileName;
    int attempt;
    std::string_view expected;
  } rows[] = {
      {"dir/list.keys", 0, "dir/list.keys.save"},
      {"dir/list.keys", 1, "dir/list.keys.save.1"},
      {"dir/list.keys", 12, "dir/list.keys.save.12"},
      {"", 0, "keyseq.save"},
      {"", 2, "keyseq.save.2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.fileName) + " attempt " + std::to_string(row.attempt));
    std::array<char, 64> out{};
    ASSERT_TRUE(EmergencyFileName(row.fileName, row.attempt, out));
    EXPECT_EQ(std::string_view(out.data()), row.expected);
  }
  // The longest name the editor takes is followed whole.
  std::array<char, 264> out{};
  ASSERT_TRUE(EmergencyFileName(std::string(255, 'x'), 0, out));
  EXPECT_EQ(std::string_view(out.data()), std::string(255, 'x') + ".save");
  std::array<char, 8> tooSmall{};
  EXPECT_FALSE(EmergencyFileName("list.keys", 0, tooSmall));
}

class EmergencySaveTest : public EditorTest {
 protected:
  void SetThreeRecords() {
    SetList({{0x61, 0x1E, 0}, {0x62, 0x30, 9}, {0x63, 0x2E, 18}});
    editor.ListChanged = true;
  }
  TempDir dir;
};

TEST_F(EmergencySaveTest, WritesTheListBesideTheFileWithoutOverwriting) {
  const std::string file = dir / "list.keys";
  WriteFile(file, {1, 2, 3, 4, 0, 0});
  WriteFile(dir / "list.keys.save", {9});
  editor.FileName.Assign(file);
  SetThreeRecords();

  // A link, even one to nowhere, is not written through either.
  ASSERT_EQ(symlink("nowhere", (dir / "list.keys.save.1").c_str()), 0);

  EmergencySave(editor, SIGTERM);

  EXPECT_EQ(ReadFile(dir / "list.keys.save.2"), ThreeRecords);
  EXPECT_EQ(ModeOf(dir / "list.keys.save.2"), 0600u);
  EXPECT_EQ(ReadFile(dir / "list.keys.save"), Bytes{9});
  EXPECT_EQ(ReadFile(file), (Bytes{1, 2, 3, 4, 0, 0}));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"list.keys", "list.keys.save", "list.keys.save.1",
                                                "list.keys.save.2"}));
}

TEST_F(EmergencySaveTest, WritesNothingWhenNothingIsLost) {
  editor.FileName.Assign(dir / "list.keys");
  SetThreeRecords();
  editor.ListChanged = false;
  EmergencySave(editor, SIGHUP);
  EXPECT_TRUE(dir.Names().empty());
}

TEST_F(EmergencySaveTest, FallsBackToTheCurrentDirectory) {
  std::array<char, 4096> cwd{};
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    const char* fileName;
  } cases[] = {{""}, {"/nonexistent-directory/list.keys"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    editor.FileName.Assign(c.fileName);
    SetThreeRecords();
    EmergencySave(editor, SIGTERM);
  }
  EXPECT_EQ(ReadFile(dir / "keyseq.save"), ThreeRecords);
  EXPECT_EQ(ReadFile(dir / "keyseq.save.1"), ThreeRecords);
  EXPECT_EQ(ModeOf(dir / "keyseq.save"), 0600u);
  ASSERT_EQ(chdir(cwd.data()), 0);
}

TEST_F(EmergencySaveTest, AListChangedThroughTheEditorCountsAsUnsaved) {
  const std::string file = dir / "list.keys";
  WriteFile(file, ThreeRecords);
  Run({}, file.c_str());
  EXPECT_FALSE(editor.ListChanged) << "loading is not a change";
  Loop({KeyA});  // over the a at time 0 that is there: the same record
  EXPECT_FALSE(editor.ListChanged);
  Loop({KeyB});  // over the b at time 9, which gets time 0 (a step of 0): a change
  EXPECT_TRUE(editor.ListChanged);
}

// Sends SIGTERM; the program ends by it.
void EndBySigterm(PtyTerminal& terminal) {
  terminal.Kill(SIGTERM);
  EXPECT_TRUE(terminal.WaitExit().Signalled(SIGTERM));
}

// The real program in a pseudo-terminal, ended from outside.
class EmergencySaveProgram : public ::testing::Test {
 protected:
  // Starts keyseq on `file`, types a key when `change`, and waits for its row.
  std::unique_ptr<PtyTerminal> Start(const std::string& file, bool change,
                                     PtyOptions options = {}) {
    auto terminal =
        std::make_unique<PtyTerminal>(KEYSEQ_BINARY, std::vector<std::string>{file}, options);
    EXPECT_TRUE(terminal->WaitForText("F2-Save"));
    EXPECT_TRUE(terminal->WaitForText("c         99  46    18    1.0"));
    if (change) {
      terminal->SendBytes("\x1B[B\x1B[Bb");  // Down, Down, b over the third record
      EXPECT_TRUE(terminal->WaitFor([&] { return !terminal->ScreenContains("c         99"); }));
    }
    return terminal;
  }
  TempDir dir;
};

// A job whose shell has gone is an orphaned process group: the kernel would
// not stop it for the stop key, and nothing would continue it. A SIGTSTP then
// leaves the editor running, so that the hang-up that follows still saves.
TEST_F(EmergencySaveProgram, AStopInAnOrphanedProcessGroupLeavesTheHangUpToSave) {
  const std::string file = dir / "list.keys";
  WriteFile(file, ThreeRecords);
  PtyOptions options;
  options.orphaned = true;
  auto terminal = Start(file, true, options);
  terminal->Kill(SIGTSTP);
  EXPECT_EQ(terminal->WaitStopped(300ms).kind, ProcessEnd::Kind::Running);
  terminal->HangUp();
  EXPECT_TRUE(terminal->WaitExit().Signalled(SIGHUP));
  EXPECT_EQ(ReadFile(dir / "list.keys.save"),
            (Bytes{0x61, 0x1E, 0, 0, 0x62, 0x30, 9, 0, 0x62, 0x30, 9, 0, 0, 0}));
}

TEST_F(EmergencySaveProgram, SigtermAndSighupSaveUnsavedChanges) {
  const std::string file = dir / "list.keys";
  const Bytes changed = {0x61, 0x1E, 0, 0, 0x62, 0x30, 9, 0, 0x62, 0x30, 9, 0, 0, 0};
  const struct {
    const char* what;
    int signal;
    const char* saveName;
  } cases[] = {{"SIGTERM", SIGTERM, "list.keys.save"}, {"SIGHUP", SIGHUP, "list.keys.save.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, ThreeRecords);
    auto terminal = Start(file, true);
    if (c.signal == SIGHUP) {
      terminal->HangUp();  // the terminal window closed
    } else {
      terminal->Kill(c.signal);
    }
    EXPECT_TRUE(terminal->WaitExit().Signalled(c.signal));
    EXPECT_EQ(ReadFile(dir / c.saveName), changed);
    EXPECT_EQ(ModeOf(dir / c.saveName), 0600u);
    EXPECT_EQ(ReadFile(file), ThreeRecords) << "the file itself is not touched";
    if (c.signal == SIGTERM) {
      EXPECT_NE(terminal->ErrorOutput().find(dir / c.saveName), std::string::npos)
          << terminal->ErrorOutput();
      EXPECT_FALSE(terminal->AltScreen()) << "the terminal is given back first";
    }
  }
}

TEST_F(EmergencySaveProgram, NothingIsWrittenWithoutChangesOrAfterASave) {
  const std::string file = dir / "list.keys";
  WriteFile(file, ThreeRecords);
  {
    auto terminal = Start(file, false);
    EndBySigterm(*terminal);
  }
  {
    // Right and Enter on the time shown: nothing changed.
    auto terminal = Start(file, false);
    terminal->SendBytes("\x1B[C");  // Right
    ASSERT_TRUE(terminal->WaitFor([&] { return terminal->CursorVisible(); }));
    terminal->SendBytes("\r");
    ASSERT_TRUE(terminal->WaitFor([&] { return !terminal->CursorVisible(); }));
    EndBySigterm(*terminal);
  }
  {
    auto terminal = Start(file, true);
    SaveUnderOfferedName(*terminal);
    EndBySigterm(*terminal);
    EXPECT_EQ(terminal->ErrorOutput(), "");
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{"list.keys"});
}

TEST_F(EmergencySaveProgram, TheMessageShowsTheNameWithoutObeyingIt) {
  const std::string file = dir / "\x1B]0;owned\x07.keys";
  WriteFile(file, ThreeRecords);
  auto terminal = Start(file, true);
  EndBySigterm(*terminal);
  EXPECT_EQ(ReadFile(file + ".save"),
            (Bytes{0x61, 0x1E, 0, 0, 0x62, 0x30, 9, 0, 0x62, 0x30, 9, 0, 0, 0}));
  EXPECT_EQ(terminal->ErrorOutput(), "keyseq: the unsaved list was saved to " + dir.path() +
                                         "/\\033]0;owned\\007.keys.save\n");
}

// A SIGKILL a random moment after the SIGTERM: the emergency file is there
// whole, or not at all.
TEST_F(EmergencySaveProgram, AKillDuringTheEmergencySaveLeavesTheWholeListOrNothing) {
  const std::string file = dir / "list.keys";
  Bytes list;
  for (int i = 0; i < 14999; ++i) list.insert(list.end(), {'a', 0x1E, 0, 0});
  list.insert(list.end(), {0, 0});
  Bytes changed = list;
  changed[0] = 'Q';
  changed[1] = 0x10;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 3000);
  for (int trial = 0; trial < 20; ++trial) {
    const int micros = delay(random);
    SCOPED_TRACE(::testing::Message() << "killed " << micros << " us after SIGTERM");
    std::filesystem::remove(dir / "list.keys.save");
    WriteFile(file, list);
    {
      PtyTerminal terminal(KEYSEQ_BINARY, {file});
      ASSERT_TRUE(terminal.WaitForText("a         97  30     0")) << terminal.ScreenText();
      terminal.SendBytes("Q");
      ASSERT_TRUE(terminal.WaitForText("Q         81")) << terminal.ScreenText();
      terminal.Kill(SIGTERM);
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
      terminal.Kill(SIGKILL);
      terminal.WaitExit();
    }
    const std::set<std::string> names = dir.Names();
    if (names.contains("list.keys.save")) {
      EXPECT_TRUE(ReadFile(dir / "list.keys.save") == changed);
    }
    if (dir.MakesUnnamedFiles()) {  // else a kill can leave a hidden temporary file
      EXPECT_TRUE(names == std::set<std::string>{"list.keys"} ||
                  names == (std::set<std::string>{"list.keys", "list.keys.save"}));
    }
  }
}

}  // namespace
}  // namespace keyseq::test
