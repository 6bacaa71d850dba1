// Checks, shared by the tests of the programs in a pseudo-terminal, that a
// terminal was given back.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <string>

#include "printable.hpp"
#include "pty_terminal.hpp"

namespace keyseq::test {

// The terminal settings that matter for giving the terminal back.
inline bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// The terminal is as the key check found it: every mode the check set is off
// again, nothing set one again after, the settings are the first ones, and the
// check never left the normal screen.
inline void ExpectKeyCheckRestored(const PtyTerminal& terminal) {
  EXPECT_FALSE(terminal.AltScreen());
  EXPECT_FALSE(terminal.BracketedPaste());
  EXPECT_FALSE(terminal.ApplicationKeypad());
  EXPECT_TRUE(terminal.NumLockMode());
  EXPECT_EQ(terminal.KittyFlagsPushed(), 0);
  EXPECT_EQ(terminal.ModifyOtherKeys(), 0);
  EXPECT_TRUE(SameSettings(terminal.CurrentSettings(), terminal.InitialSettings()))
      << "the terminal's settings were not restored";
  const std::string& raw = terminal.RawOutput();
  EXPECT_EQ(raw.find("\x1B[?1049h"), std::string::npos) << "the check took the whole screen";
  const std::size_t off = raw.rfind("\x1B[?2004l");
  ASSERT_NE(off, std::string::npos) << test::Printable(raw);
  const std::string after = raw.substr(off);
  for (const char* on : {"\x1B[?2004h", "\x1B=", "\x1B[>31u", "\x1B[>4;2m"}) {
    EXPECT_EQ(after.find(on), std::string::npos) << test::Printable(after);
  }
}

}  // namespace keyseq::test
