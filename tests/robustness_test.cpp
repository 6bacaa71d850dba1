// The real program under the things real users and terminals do to it: huge
// pastes, input that trickles in byte by byte, odd file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "pty_editor.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using keyseq::testing::PtyTerminal;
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

}  // namespace
}  // namespace keyseq::test
