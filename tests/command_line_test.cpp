// The command line of every mode, through the real program: what it refuses,
// with its one line and status 2, and what it hands on to the mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

// The second line of a refusal by the command line itself. A mode that refuses to start may also
// end with status 2, as the missing terminal does below, but without this hint, so comparing the
// whole of standard error tells the two apart.
const std::string TryHelp = "Try 'keyseq --help' for more information.\n";

// Puts the program's path first and `args` after it, one element for each argument, so that an
// empty argument or one with blanks stays an argument of its own.
ProgramRun Keyseq(const std::vector<std::string>& args, const ProgramOptions& options = {}) {
  std::vector<std::string> argv = {KEYSEQ_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, options);
}

// The command line as a label for a failed row. The quotes make empty and blank arguments visible:
// {"-o", ""} becomes keyseq '-o' ''.
std::string Shown(const std::vector<std::string>& args) {
  std::string line = "keyseq";
  for (const std::string& arg : args) line += " '" + arg + "'";
  return line;
}

// Each row is a fresh run of the program, and its message must name the one fault that is
// reported, even where the arguments hold several.
TEST(CommandLine, ABadCommandLineIsOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    // What stands between "keyseq: " and the end of the first line; the loop adds both and the
    // hint.
    std::string message;
  };
  // Not const, because the two loops after the list append the refused numbers. The files and
  // sockets named here are not created by the test: each message is about the arguments alone. The
  // name of 256 characters is one past the limit of 255. In the last row the bytes 1Bh and 07h
  // must come out as the octal texts \033 and \007.
  std::vector<Case> cases = {
      // Any mode.
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x", "file.keys"}, "unknown option '-x'"},
      {{"-xh"}, "unknown option '-x'"},  // a help after the fault does not hide it
      {{"--frobnicate", "--help"}, "unknown option '--frobnicate'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--frobnicate=3"}, "unknown option '--frobnicate=3'"},
      {{"--=3"}, "unknown option '--=3'"},
      {{"--s", "1"}, "option '--s' is ambiguous: --speed, --strict"},
      {{"-play", "f.keys"}, "unknown option '-p'"},
      // Modes exclude each other, whatever their order.
      {{"--play", "f.keys", "--qmp", "s", "--to-text"}, "--play and --to-text exclude each other"},
      {{"--to-text", "--from-text"}, "--to-text and --from-text exclude each other"},
      {{"--keys", "--play", "f.keys"}, "--keys and --play exclude each other"},
      {{"--from-text", "--keys"}, "--from-text and --keys exclude each other"},
      {{"--to-text", "--to-text"}, "option '--to-text' given twice"},
      // An option of one mode with another.
      {{"--real-time", "--keys"}, "--real-time goes with the editor"},
      {{"--to-text", "--strict"}, "--strict goes with --play"},
      {{"--qmp", "qmp.sock"}, "--qmp goes with --play"},
      {{"--strict", "f.keys"}, "--strict goes with --play"},
      {{"-o", "out.keys"}, "-o goes with --from-text"},
      // The editor.
      {{"a.keys", "b.keys"}, "unexpected argument 'b.keys': the editor edits one FILE"},
      {{"--real-time", "--", "a.keys", "b.keys"},
       "unexpected argument 'b.keys': the editor edits one FILE"},
      {{"--", "file.keys", "--to-text"},
       "unexpected argument '--to-text': the editor edits one FILE"},
      {{"--real-time", "--real-time"}, "option '--real-time' given twice"},
      {{"-", "file.keys"},
       "the editor cannot edit standard input ('-'); write ./- for a file named -"},
      // The key check.
      {{"--keys", "file.keys"}, "--keys takes no file"},
      {{"file.keys", "--keys"}, "--keys takes no file"},
      // The text form.
      {{"--to-text", "f.keys", "-o", "out"}, "-o goes with --from-text"},
      {{"--from-text", "a.txt", "b.txt"}, "--from-text reads one text"},
      {{"--from-text", "-o"}, "option '-o' needs a value"},
      {{"--from-text", "-o", ""}, "-o needs a file name"},
      {{"--from-text", "-oa", "-o", "b"}, "option '-o' given twice"},
      {{"--from-text", "-o", std::string(256, 'k')},
       "the name after -o is longer than the 255 characters of a key file name"},
      // The player.
      {{"--play"}, "option '--play' needs a value"},
      {{"--play", "f.keys"}, "playing needs both --play FILE and --qmp SOCKET"},
      {{"--play", "-", "--qmp", "s"},
       "--play cannot type standard input ('-'); write ./- for a file named -"},
      {{"--play=f.keys", "--qmp"}, "option '--qmp' needs a value"},
      {{"--play=", "--qmp", "s"}, "--play needs a file name"},
      {{"--play", "f.keys", "--qmp="}, "--qmp needs the name of a socket"},
      {{"f.keys", "--play", "g.keys", "--qmp", "s"},
       "unexpected argument 'f.keys': the file to play follows --play"},
      {{"--play", "f.keys", "--qmp", "s", "--", "g.keys"},
       "unexpected argument 'g.keys': the file to play follows --play"},
      {{"--play", "f.keys", "--qmp", "s", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--play", "f.keys", "--play", "g.keys", "--qmp", "s"}, "option '--play' given twice"},
      {{"--play", "f.keys", "--qmp", "s", "--strict", "--strict"}, "option '--strict' given twice"},
      {{"--play", "f.keys", "--qmp", "s", "--strict=yes"}, "option '--strict' takes no value"},
      {{"--play", "f.keys", "--qmp", "s", "--numlock", "1"},
       "--numlock takes 'on' or 'off', not '1'"},
      {{"--play", "f.keys", "--qmp", "s", "--numlock=ON"},
       "--numlock takes 'on' or 'off', not 'ON'"},
      {{"--play", "f.keys", "--qmp", "s", "--numlock"}, "option '--numlock' needs a value"},
      // The DOS player.
      {{"--dos-player"}, "option '--dos-player' needs a value"},
      {{"--dos-player="}, "--dos-player needs a directory"},
      {{"--dos-player", "dos", "more"},
       "unexpected argument 'more': the directory follows --dos-player"},
      {{"file.keys", "--dos-player", "dos"},
       "unexpected argument 'file.keys': the directory follows --dos-player"},
      {{"--dos-player", "dos", "--to-text"}, "--dos-player and --to-text exclude each other"},
      // An argument holding a terminal's control sequence is shown, not obeyed.
      {{"--play", "f.keys", "--qmp", "s", "--numlock", "\x1B]0;x\x07"},
       "--numlock takes 'on' or 'off', not '\\033]0;x\\007'"},
  };
  // Numbers are decimal numbers and nothing around them.
  for (const std::string speed :
       {"-1", "fast", "nan", "inf", "2x", "", "0x10", " 1", "1 ", "+1", "-0", "1e999", "1,5"}) {
    // The value is an argument of its own here, so "-1" must be taken as the value of --speed and
    // not as an option, and "" is an empty argument. "-0" is refused although 0 is a speed, and
    // 1e999 is more than a double can hold.
    cases.push_back({{"--play", "f.keys", "--qmp", "s", "--speed", speed},
                     "--speed takes a number of 0 or more, not '" + speed + "'"});
  }
  // Zero is refused here, in both spellings, while --speed takes it. The value is joined with '=',
  // so the empty one is the argument "--timeout=".
  for (const std::string seconds : {"0", "0.0", "-1", "0x10", " 1", "never", ""}) {
    cases.push_back({{"--play", "f.keys", "--qmp", "s", "--timeout=" + seconds},
                     "--timeout takes a number of seconds above 0, not '" + seconds + "'"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    const ProgramRun run = Keyseq(c.args);
    EXPECT_EQ(run.status, 2) << run;
    // Compared whole, so a second complaint or a missing hint fails the row too.
    EXPECT_EQ(run.err, "keyseq: " + c.message + "\n" + TryHelp);
    // Standard output can carry a converted file, so a refusal must put nothing there.
    EXPECT_EQ(run.out, "");
  }
}

// What the parser takes goes on to its mode, which then says what it finds:
// without a terminal the editor and the key check refuse to start, and the
// player finds no key file.
TEST(CommandLine, EveryModeGetsWhatItIsGiven) {
  TempDir dir;
  // One record, 'a' (97) with scan code 30 at time 0 in two bytes, then the two zero bytes that
  // end a key file. The name begins with a dash, so the rows reach it only after "--" or through
  // "./".
  WriteFile(dir / "-dash.keys", Bytes{97, 30, 0, 0, 0, 0});
  // Nothing creates this file, so a player that has accepted all its options fails on reading it,
  // with status 1.
  const std::string missing = dir / "missing.keys";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;
  };
  // The listing of the one record in -dash.keys, with its exact column widths.
  const std::string text =
      "# 1 record\n# Key, ASCII code, scan code, time in ticks of 1/18 s and in seconds.\n  a      "
      "   97  30     0    0.0\n";
  const std::string noTerminal = "keyseq: standard input is not a terminal\n";
  // After "--", both "-" and "--help" are file names, so those rows get as far as the editor. The
  // results of --from-text are given with their length of 6: without it the string would end at
  // the first zero byte, after two characters. The two player rows give the options in different
  // orders and forms, and .5, 2e1 and 0.25 are all good numbers. Both must report the missing key
  // file, not the socket.
  const Case cases[] = {
      {{"file.keys"}, 2, noTerminal, ""},
      {{"--real-time", "file.keys"}, 2, noTerminal, ""},
      {{"file.keys", "--real-time"}, 2, noTerminal, ""},
      {{"--", "-"}, 2, noTerminal, ""},
      {{"--", "--help"}, 2, noTerminal, ""},
      {{"--keys"}, 2, noTerminal, ""},
      {{"--ke"}, 2, noTerminal, ""},  // an abbreviation that fits one option
      {{"--to-text", "--", "-dash.keys"}, 0, "", text},
      {{"./-dash.keys", "--to-text"}, 0, "", text},
      {{"--from-text", "-o-"}, 0, "", std::string("a\x1E\0\0\0\0", 6)},
      {{"--from-text", "-o", "-", "-"}, 0, "", std::string("a\x1E\0\0\0\0", 6)},
      {{"--play=" + missing, "--qmp=s", "--speed=.5", "--timeout=2e1", "--numlock=on", "--strict"},
       1,
       "keyseq: cannot read " + missing + ": No such file or directory\n",
       ""},
      {{"--qmp", "s", "--speed", "0", "--play", missing, "--numlock", "off", "--timeout", "0.25"},
       1,
       "keyseq: cannot read " + missing + ": No such file or directory\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    // Every row gets the same input: it is the record that --from-text turns into six bytes, and
    // it keeps standard input from being a terminal even when the tests are started from one. The
    // directory is where the relative names are looked up.
    const ProgramRun run = Keyseq(c.args, {.input = "  a 97 30 0 0.0\n", .directory = dir.path()});
    EXPECT_EQ(run.status, c.status) << run;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
  }
}

// The first --help and --version runs are checked in detail; their output is then the measure for
// every other way of asking.
TEST(CommandLine, HelpAndVersionAnswerInEveryMode) {
  const ProgramRun help = Keyseq({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // A search backwards from position 0 can match only there, so this asks whether the text begins
  // so.
  EXPECT_EQ(help.out.rfind("usage: keyseq", 0), 0u) << help.out;
  // It fits a terminal of 24 rows of 80 columns.
  EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 24);
  // Measures each line from its start to its newline: in "ab\ncd\n" the ends are 2 and 5 and the
  // starts 0 and 3, so both lengths are 2. Text after a last newline would not be measured.
  // Lengths are in bytes, which are columns as long as the help is ASCII.
  for (std::size_t start = 0, end; (end = help.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
  }
  for (const char* text :
       {"keyseq --keys\n", "keyseq --to-text [FILE...]\n", "keyseq --from-text [TEXT] [-o FILE]\n",
        "--play FILE --qmp SOCKET", "--speed X", "--strict", "--numlock on|off", "Caps Lock",
        "--timeout SECONDS", "--real-time", "-qmp unix:SOCKET,server=on,wait=off",
        "SIGINT, SIGTERM and SIGHUP end every mode", "FILE.save",
        // The editor's command keys, every one.
        "Alt+Backspace  undo", "Alt+Delete  redo", "Ctrl+Up, Ctrl+Down", "Alt+Home, Alt+End",
        "F12  go to record", "F11  real time"}) {
    // A text that ends in a newline also requires that nothing follows it on its line of the help.
    EXPECT_NE(help.out.find(text), std::string::npos) << text << " in " << help.out;
  }
  const ProgramRun version = Keyseq({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the beginning is fixed, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("keyseq ", 0), 0u) << version.out;
  // Arguments count from left to right: a help before the unknown option answers, while the same
  // two in the other order are refused in the first test. A help also answers where the command
  // line is not complete, as --play without --qmp.
  const std::vector<std::string> helps[] = {
      {"-h"},
      {"--he"},
      {"--help", "--frobnicate"},
      {"file.keys", "--help"},
      {"--keys", "-h"},
      {"--to-text", "--help"},
      {"--from-text", "-o", "x", "--help"},
      {"--play", "f.keys", "--help"},
      {"--play", "f.keys", "--qmp", "s", "--speed", "1", "-h"},
  };
  for (const std::vector<std::string>& args : helps) {
    SCOPED_TRACE(Shown(args));
    const ProgramRun run = Keyseq(args);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, help.out);
  }
  // The first element names its type because the list's element type is deduced from it; the bare
  // braces after it have none of their own.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-V"}, {"--from-text", "--version"}, {"--play", "f", "-V"}}) {
    SCOPED_TRACE(Shown(args));
    const ProgramRun run = Keyseq(args);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, version.out);
  }
}

}  // namespace
}  // namespace keyseq::test
