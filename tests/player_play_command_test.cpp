// The play mode's command line, through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.hpp"
#include "player/play_command.hpp"

namespace keyseq::test {
namespace {

// Each bad command line runs through the real program, which must exit with status 2, print
// nothing to standard output, and begin its error output with the expected message, followed by
// the usage text.
TEST(PlayCommand, BadCommandLinesAreNamedWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The test creates none of the files and sockets named here, so the command line must be found
  // wrong before the program tries to open them.
  std::vector<Case> cases = {
      {{"--play"}, "keyseq: option '--play' needs a value\n"},
      {{"--play", "f.keys"}, "keyseq: playing needs both --play FILE and --qmp SOCKET\n"},
      {{"--qmp", "qmp.sock"}, "keyseq: playing needs both --play FILE and --qmp SOCKET\n"},
      {{"--strict", "f.keys"},
       "keyseq: unexpected argument 'f.keys': the file to play follows --play\n"},
      {{"f.keys", "--play", "g.keys", "--qmp", "s"},
       "keyseq: unexpected argument 'f.keys': the file to play follows --play\n"},
      {{"--play", "f.keys", "--qmp", "s", "--", "g.keys"},
       "keyseq: unexpected argument 'g.keys': the file to play follows --play\n"},
      {{"--play", "f.keys", "--qmp", "s", "--frobnicate"},
       "keyseq: unknown option '--frobnicate'\n"},
      {{"--play", "f.keys", "--play", "g.keys", "--qmp", "s"},
       "keyseq: option '--play' given twice\n"},
      {{"--play", "f.keys", "--qmp", "s", "--strict", "--strict"},
       "keyseq: option '--strict' given twice\n"},
      {{"--play", "f.keys", "--qmp", "s", "--numlock", "1"},
       "keyseq: --numlock takes 'on' or 'off', not '1'\n"},
      {{"--play", "f.keys", "--qmp", "s", "--numlock"},
       "keyseq: option '--numlock' needs a value\n"},
      // An argument holding a terminal's control sequence is shown, not obeyed.
      {{"--play", "f.keys", "--qmp", "s", "--numlock", "\x1B]0;x\x07"},
       "keyseq: --numlock takes 'on' or 'off', not '\\033]0;x\\007'\n"},
  };
  // The usual C number parsing accepts nan and inf, and reads 2x as 2, so the option has to check
  // for a finite value and for text left after the number. Speed 0 is missing here because it is
  // allowed.
  for (const std::string speed : {"-1", "fast", "nan", "inf", "2x", ""}) {
    cases.push_back({{"--play", "f.keys", "--qmp", "s", "--speed", speed},
                     "keyseq: --speed takes a number of 0 or more, not '" + speed + "'\n"});
  }
  // Unlike a speed, a timeout of 0 is refused.
  for (const std::string timeout : {"0", "-1", "soon", "nan", ""}) {
    cases.push_back(
        {{"--play", "f.keys", "--qmp", "s", "--timeout", timeout},
         "keyseq: --timeout takes a number of seconds above 0, not '" + timeout + "'\n"});
  }
  // Both values are good by themselves; the repetition alone is the error.
  cases.push_back({{"--play", "f.keys", "--qmp", "s", "--timeout", "1", "--timeout", "2"},
                   "keyseq: option '--timeout' given twice\n"});
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KEYSEQ_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    // The joined arguments only label a failure with the command line that caused it.
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    const ProgramRun run = RunProgram(argv);
    EXPECT_TRUE(run.exited && run.status == 2) << run;
    EXPECT_EQ(run.out, "");
    // Compares the first line with its newline. Without any newline, npos + 1 wraps to 0 and the
    // compared text is empty, so the check fails rather than passing by chance.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
    EXPECT_NE(run.err.find("usage: keyseq"), std::string::npos) << run.err;
  }
}

TEST(PlayCommand, HelpNamesThePlayOptions) {
  // The second command line lacks --qmp, which would otherwise end with status 2; --help has to
  // win over that check.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--play", "f.keys", "--help"}}) {
    std::vector<std::string> argv = {KEYSEQ_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramRun run = RunProgram(argv);
    EXPECT_TRUE(run.exited && run.status == 0) << run;
    for (const char* text :
         {"--play FILE --qmp SOCKET", "--speed X", "--strict", "--numlock on|off", "Caps Lock",
          "--timeout SECONDS", "-qmp unix:SOCKET,server=on,wait=off"}) {
      // Help that was asked for goes to standard output, whereas the usage text after an error
      // goes to standard error.
      EXPECT_NE(run.out.find(text), std::string::npos) << text << " in " << run.out;
    }
  }
}

// IsPlayOption must match whole names: --player begins with --play and is still none of its
// options. Neither --help nor --version counts as one, so they do not select the player by
// themselves.
TEST(PlayCommand, OnlyThePlayOptionsMakeTheCommandLineThePlayers) {
  for (const char* option : {"--play", "--qmp", "--speed", "--strict", "--numlock", "--timeout"}) {
    EXPECT_TRUE(IsPlayOption(option)) << option;
  }
  for (const char* option : {"--help", "--version", "--", "-p", "--player", "file"}) {
    EXPECT_FALSE(IsPlayOption(option)) << option;
  }
}

}  // namespace
}  // namespace keyseq::test
