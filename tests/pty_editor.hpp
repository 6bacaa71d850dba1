// Steps of the editor that tests of the real program in a pseudo-terminal share.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "pty_terminal.hpp"

namespace keyseq::test {

// F2 and Enter: saves under the offered name (which the field on row 12 shows,
// when `offered` is given) and waits for the dialog to close.
inline void SaveUnderOfferedName(keyseq::test::PtyTerminal& terminal,
                                 std::string_view offered = {}) {
  terminal.SendBytes("\x1BOQ");  // F2
  ASSERT_TRUE(terminal.WaitForText("Save as :")) << terminal.ScreenText();
  EXPECT_NE(terminal.Row(12).find(offered), std::string::npos) << terminal.Row(12);
  terminal.SendBytes("\r");
  ASSERT_TRUE(terminal.WaitFor([&] { return !terminal.ScreenContains("Save as :"); }))
      << terminal.ScreenText();
}

// Esc and `answer` in the quit dialog; the program ends with status 0 and the
// terminal given back.
inline void QuitEditor(keyseq::test::PtyTerminal& terminal, const char* answer = "y") {
  terminal.SendBytes("\x1B");
  ASSERT_TRUE(terminal.WaitForText("Are you sure (Y/N)?")) << terminal.ScreenText();
  terminal.SendBytes(answer);
  const keyseq::test::ProcessEnd end = terminal.WaitExit();
  EXPECT_TRUE(end.Exited(0)) << end << terminal.ErrorOutput();
  EXPECT_FALSE(terminal.AltScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_FALSE(terminal.BracketedPaste());
}

}  // namespace keyseq::test
