// The real program under the things real users and terminals do to it: huge
// pastes, input that trickles in byte by byte, odd file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "pty_editor.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using keyseq::test::PtyTerminal;
using namespace std::chrono_literals;

constexpr const char* CommandLine = "F2-Save F5-Time increasing";

TEST(Robustness, AMegabytePasteFillsTheListAndStopsThere) {
  TempDir dir;
  const std::string file = dir / "paste.keys";
  PtyTerminal terminal(KEYSEQ_BINARY, {file});
  ASSERT_TRUE(terminal.WaitForText(CommandLine));
  std::string paste = "\x1B[200~";
  for (int i = 0; i < (1 << 20); ++i) paste += static_cast<char>('a' + i % 26);
  paste += "\x1B[201~";
  terminal.SendBytes(paste);
  // The last key that fits is the 15000th: 'a' + 14999 % 26 = 'x'.
  ASSERT_TRUE(terminal.WaitFor(
      [&] { return terminal.Row(22).find("x        120  45") != std::string::npos; }, 20s))
      << terminal.ScreenText();
  SaveUnderOfferedName(terminal);
  const Bytes saved = ReadFile(file);
  ASSERT_EQ(saved.size(), 4u * 15000 + 2);
  EXPECT_EQ(saved[0], 'a');
  EXPECT_EQ(saved[4 * 14999], 'x');
  QuitEditor(terminal);
}

TEST(Robustness, KeysThatTrickleInByteByByteStillDecode) {
  PtyTerminal terminal(KEYSEQ_BINARY, {});
  ASSERT_TRUE(terminal.WaitForText(CommandLine));
  // Once the terminal has answered the handshake's last query: an answer
  // between the bytes of a key is another matter.
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.ModifyOtherKeys() == 2; }));
  // F1 as SS3 P and Shift+F1 as CSI 1;2P, each byte on its own well inside
  // the Esc timeout.
  for (const std::string_view sequence : {"\x1BOP", "\x1B[1;2P"}) {
    for (const char byte : sequence) {
      terminal.SendBytes(std::string_view(&byte, 1));
      terminal.Pump(5ms);
    }
  }
  ASSERT_TRUE(terminal.WaitForText("Shift F1   0  84")) << terminal.ScreenText();
  EXPECT_TRUE(terminal.ScreenContains("F1         0  59")) << terminal.ScreenText();
  EXPECT_FALSE(terminal.ScreenContains("Alt+")) << "no stray Alt combination";
  QuitEditor(terminal);
}

TEST(Robustness, ANameWithControlCharactersIsSavedAsItIs) {
  TempDir dir;
  const std::string file = dir / "odd\x07name\x1B[2J\x01.keys";
  PtyTerminal terminal(KEYSEQ_BINARY, {file});
  ASSERT_TRUE(terminal.WaitForText(CommandLine));
  terminal.SendBytes("xy");
  ASSERT_TRUE(terminal.WaitForText("y        121  21")) << terminal.ScreenText();
  SaveUnderOfferedName(terminal);
  EXPECT_EQ(ReadFile(file), (Bytes{'x', 0x2D, 0, 0, 'y', 0x15, 0, 0, 0, 0}));
  // The screen is still the editor's: the name's bytes were shown, not obeyed.
  EXPECT_TRUE(terminal.ScreenContains(CommandLine)) << terminal.ScreenText();
  QuitEditor(terminal);
}

// A kill at a random moment of a save. By rename, the file is the old one or
// the new one, whole; a hidden temporary name can be left only by a kill
// between its link and the rename, and then it names the whole new list. In
// place (a file with a second hard link), the one write may be cut short, but
// the file is never empty and holds nothing but old and new bytes.
TEST(Robustness, AKillDuringASaveLeavesTheOldOrTheNewBytes) {
  Bytes old;
  for (int i = 0; i < 14999; ++i) {  // a full list would take no typed key
    const auto letter = static_cast<std::uint8_t>('a' + i % 26);
    old.insert(old.end(), {letter, 0x1E, 0, 0});  // the scan code plays no part here
  }
  old.insert(old.end(), {0, 0});
  Bytes saved = old;
  saved[0] = 'Q';  // typed over the first record
  saved[1] = 0x10;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 1000);
  for (const bool inPlace : {false, true}) {
    for (int trial = 0; trial < 15; ++trial) {
      const int micros = delay(random);
      SCOPED_TRACE(::testing::Message() << (inPlace ? "in place" : "by rename") << ", killed "
                                        << micros << " us after Enter");
      TempDir dir;
      const std::string file = dir / "list.keys";
      WriteFile(file, old);
      if (inPlace) {
        ASSERT_EQ(link(file.c_str(), (dir / "second").c_str()), 0);
      }
      {
        PtyTerminal terminal(KEYSEQ_BINARY, {file});
        ASSERT_TRUE(terminal.WaitForText("a         97  30     0")) << terminal.ScreenText();
        terminal.SendBytes("Q");
        ASSERT_TRUE(terminal.WaitForText("Q         81")) << terminal.ScreenText();
        terminal.SendBytes("\x1BOQ");  // F2
        ASSERT_TRUE(terminal.WaitForText("Save as :")) << terminal.ScreenText();
        terminal.SendBytes("\r");
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        terminal.Kill(SIGKILL);
        terminal.WaitExit();
      }
      const Bytes after = ReadFile(file);
      if (inPlace) {
        ASSERT_EQ(after.size(), old.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
          ASSERT_TRUE(after[i] == old[i] || after[i] == saved[i]) << "byte " << i;
        }
        EXPECT_EQ(dir.Names(), (std::set<std::string>{"list.keys", "second"}));
        continue;
      }
      EXPECT_TRUE(after == old || after == saved) << after.size() << " bytes";
      if (!dir.MakesUnnamedFiles()) continue;  // a kill can leave a hidden temporary file
      for (const std::string& name : dir.Names()) {
        if (name != "list.keys") {
          EXPECT_TRUE(ReadFile(dir / name) == saved) << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace keyseq::test
