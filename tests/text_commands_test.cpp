// keyseq --to-text and --from-text, run as the real program without a terminal.
#include "text/text_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "editor/key_file.hpp"
#include "editor/key_list.hpp"
#include "editor_fixture.hpp"
#include "memory_limit.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

namespace fs = std::filesystem;

const Bytes Terminator = {0, 0};

// `count` records with codes and times that vary widely; some have both codes 0.
Bytes Records(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    const auto time = static_cast<std::uint16_t>(i * 40503);
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(i * 7 + 1), static_cast<std::uint8_t>(i * 13),
                  static_cast<std::uint8_t>(time & 0xFF), static_cast<std::uint8_t>(time >> 8)});
  }
  return bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class TextCommandsTest : public EditorTest {
 protected:
  static ProgramRun Keyseq(std::vector<std::string> args, const ProgramOptions& options = {}) {
    args.insert(args.begin(), KEYSEQ_BINARY);
    return RunProgram(args, options);
  }

  // What the editor saves after loading `file`: the round trip's aim.
  Bytes SavedByTheEditor(const std::string& file) {
    InitEditorState(editor);
    EXPECT_TRUE(LoadKeyFile(editor, OpenKeyFile(file).file)) << "the editor loads no " << file;
    const std::string saved = dir / "saved-by-the-editor";
    EXPECT_TRUE(SaveKeyFile(editor, saved));
    return ReadFile(saved);
  }

  // keyseq --to-text FILE | keyseq --from-text -o OUT; returns OUT's bytes.
  static Bytes RoundTrip(const std::string& file, const std::string& out) {
    const ProgramRun text = Keyseq({"--to-text", file});
    EXPECT_EQ(text.status, 0) << text;
    EXPECT_EQ(text.err, "");
    const ProgramRun back = Keyseq({"--from-text", "-o", out}, {.input = text.out});
    EXPECT_EQ(back.status, 0) << back;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.out, "");
    return ReadFile(out);
  }

  TempDir dir;
};

TEST_F(TextCommandsTest, ARoundTripGivesWhatTheEditorSaves) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool exact;  // whole records and the terminator: the same bytes come back
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"terminator", Terminator, true},
      {"one-record", Records(1) + Terminator, true},
      {"no-terminator", Records(3), false},
      {"one-partial-byte", Records(1) + Bytes{0x62}, false},
      {"two-partial-bytes", Records(1) + Bytes{0x62, 0x30}, false},
      {"three-partial-bytes", Records(1) + Bytes{0x62, 0x30, 0x05}, false},
      {"empty-record-inside", Records(3) + Bytes{0, 0, 9, 0} + Records(2) + Terminator, true},
      {"14999-records", Records(14999) + Terminator, true},
      {"15000-records", Records(15000) + Terminator, true},
      {"15000-records-unterminated", Records(15000), false},
      {"15000-records-and-two-bytes", Records(15000) + Bytes{0x41, 0x1E}, false},
      {"15000-records-and-more", Records(15000) + Records(25), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    WriteFile(file, c.bytes);
    const Bytes expected = SavedByTheEditor(file);
    EXPECT_EQ(RoundTrip(file, dir / (std::string(c.name) + ".back")), expected);
    if (c.exact) {
      EXPECT_EQ(expected, c.bytes);
    }
  }
}

TEST_F(TextCommandsTest, ARoundTripOfTheRegressionInputsAndTheExample) {
  const std::string example = std::string(KEYSEQ_EXAMPLES) + "/hello.keys";
  std::vector<std::string> files = {example};
  for (const auto& entry : fs::directory_iterator(KEYSEQ_KEY_FILE_REGRESSIONS)) {
    files.push_back(entry.path().string());
  }
  ASSERT_GE(files.size(), 3u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(RoundTrip(file, dir / "back"), SavedByTheEditor(file));
  }
  EXPECT_EQ(SavedByTheEditor(example), ReadFile(example));
  // Wherever the files are: from and to long absolute names.
  const std::string from = dir.LongName(200, 'f');
  WriteFile(from, ReadFile(example));
  const std::string to = dir.LongName(200, 't');
  EXPECT_EQ(RoundTrip(from, to), ReadFile(example));
  EXPECT_EQ(SavedByTheEditor(to), ReadFile(example));
}

TEST_F(TextCommandsTest, StandardInputAndOutputWorkInPipes) {
  const std::string file = dir / "file";
  const Bytes bytes = Records(40) + Terminator;
  WriteFile(file, bytes);
  const ProgramRun named = Keyseq({"--to-text", file});
  // No file names the standard input, as "-" does.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--to-text"}, std::vector<std::string>{"--to-text", "-"}}) {
    const ProgramRun piped = Keyseq(args, {.input = AsText(bytes)});
    EXPECT_EQ(piped.status, 0) << piped;
    EXPECT_EQ(piped.out, named.out);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--from-text"}, std::vector<std::string>{"--from-text", "-"},
        std::vector<std::string>{"--from-text", "-o", "-"}}) {
    const ProgramRun back = Keyseq(args, {.input = named.out});
    EXPECT_EQ(back.status, 0) << back;
    EXPECT_EQ(back.out, AsText(bytes));
  }
  const std::string text = dir / "text";
  WriteFile(text, Bytes(named.out.begin(), named.out.end()));
  const ProgramRun fromFile = Keyseq({"--from-text", text});
  EXPECT_EQ(fromFile.out, AsText(bytes));
}

// Waits up to three seconds for `child` to wait in the system call `number`.
bool WaitsIn(const ChildProcess& child, long number) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file("/proc/" + std::to_string(child.Pid()) + "/syscall");
    long current = -1;
    if (file >> current && current == number) return true;
  }
  return false;
}

// A conversion catches no signal: whatever it waits for, a text that never
// ends or an output that takes no more, SIGINT, SIGTERM and SIGHUP end it, and
// the file after -o is the old one.
TEST_F(TextCommandsTest, SignalsEndAConversionWhateverItWaitsFor) {
  const std::string big = dir / "big.keys";
  WriteFile(big, Records(15000));  // some 800 KB of text: more than a pipe holds
  const std::string text = dir / "text.fifo";
  ASSERT_EQ(mkfifo(text.c_str(), 0600), 0);
  const std::string out = dir / "out.keys";
  const Bytes old = Records(3) + Terminator;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool reading : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal)) +
                   (reading ? ", --from-text reading a text that never ends"
                            : ", --to-text writing to a pipe nobody reads"));
      WriteFile(out, old);
      // Held open for writing and never written: the text never ends.
      const int writer = open(text.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ChildProcess child(
          reading ? std::vector<std::string>{KEYSEQ_BINARY, "--from-text", text, "-o", out}
                  : std::vector<std::string>{KEYSEQ_BINARY, "--to-text", big});
      ASSERT_GT(child.Pid(), 0);
      EXPECT_TRUE(WaitsIn(child, reading ? SYS_read : SYS_write)) << "the conversion never waited";
      kill(child.Pid(), signal);
      const ProgramRun run = child.Finish(std::chrono::seconds(10));
      close(writer);
      EXPECT_EQ(run.signal, signal) << run;
      EXPECT_EQ(ReadFile(out), old);
    }
  }
  // Nothing was left beside the files of the test.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "big.keys" || name == "out.keys" || name == "text.fifo") << name;
  }
}

TEST_F(TextCommandsTest, SeveralFilesAreEachNamed) {
  const std::string a = dir / "a.keys";
  const std::string b = dir / "b.keys";
  WriteFile(a, Records(1) + Terminator);
  WriteFile(b, Terminator);
  const ProgramRun run = Keyseq({"--to-text", a, b});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.out, "# " + a + ": 1 record\n" +
                         "# Key, ASCII code, scan code, time in ticks of 1/18 s and in seconds.\n" +
                         "  Ctrl A     1   0     0    0.0\n"
                         "\n"
                         "# " +
                         b + ": 0 records\n" +
                         "# Key, ASCII code, scan code, time in ticks of 1/18 s and in seconds.\n");
}

TEST_F(TextCommandsTest, AFileThatCannotBeReadIsNamedWithTheReason) {
  const std::string good = dir / "good";
  WriteFile(good, Records(2) + Terminator);
  const std::string unreadable = dir / "unreadable";
  WriteFile(unreadable, Records(2) + Terminator);
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    std::string file;
    std::string reason;
    bool asNobody;
  };
  const Case cases[] = {
      {dir / "missing", "No such file or directory", false},
      {dir / "missing/file", "No such file or directory", false},
      {good + "/file", "Not a directory", false},
      // Key files are read as the editor and the player read them: regular
      // files only, and a FIFO without a writer does not hang the open.
      {dir / "directory", "not a regular file", false},
      {dir / "fifo", "not a regular file", false},
      // Root reads every file: the check needs another user.
      {unreadable, "Permission denied", geteuid() == 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramRun alone = Keyseq({"--to-text", c.file}, {.asNobody = c.asNobody});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "keyseq: " + c.file + ": " + c.reason + "\n");
    EXPECT_EQ(alone.out, "");
    // The other files are still converted.
    const ProgramRun among = Keyseq({"--to-text", good, c.file, good}, {.asNobody = c.asNobody});
    EXPECT_EQ(among.status, 1);
    EXPECT_EQ(among.err, alone.err);
    const std::string header = "# " + good + ": 2 records\n";
    ASSERT_NE(among.out.find(header), std::string::npos) << among.out;
    EXPECT_NE(among.out.find(header, among.out.find(header) + 1), std::string::npos) << among.out;
  }
}

// A name that holds a terminal's control sequence is shown, not obeyed.
TEST_F(TextCommandsTest, MessagesShowControlCharactersInNamesVisibly) {
  const std::string name = dir / "title\x1B]0;owned\x07";
  const ProgramRun toText = Keyseq({"--to-text", name});
  EXPECT_EQ(toText.status, 1);
  EXPECT_EQ(toText.err, "keyseq: " + std::string(dir / "title") +
                            "\\033]0;owned\\007: No such file or directory\n");
  WriteFile(name, Bytes{'#', '\n', 'x', '\n'});
  const ProgramRun fromText = Keyseq({"--from-text", name, "-o", dir / "out"});
  EXPECT_EQ(fromText.status, 1);
  EXPECT_EQ(fromText.err.find('\x1B'), std::string::npos) << fromText.err;
  EXPECT_NE(fromText.err.find("\\033]0;owned\\007:2: "), std::string::npos) << fromText.err;
}

TEST_F(TextCommandsTest, BadTextWritesNothingAndNamesTheLine) {
  const std::string text = dir / "edited.txt";
  const std::string bad = "# 2 records\n  a 97 30 0 0.0\n  b 98 256 3 0.2\n";
  WriteFile(text, Bytes(bad.begin(), bad.end()));
  const std::string out = dir / "out.keys";

  ProgramRun run = Keyseq({"--from-text", text, "-o", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyseq: " + text + ":3: the scan code 256 is out of 0..255\n");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"edited.txt"}));

  const Bytes old = Records(5) + Terminator;
  WriteFile(out, old);
  run = Keyseq({"--from-text", "-o", out}, {.input = bad});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyseq: standard input:3: the scan code 256 is out of 0..255\n");
  EXPECT_EQ(ReadFile(out), old);

  run = Keyseq({"--from-text"}, {.input = bad});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");

  std::string tooMany;
  for (int i = 0; i < 15001; ++i) tooMany += "  a 97 30 0 0.0\n";
  run = Keyseq({"--from-text", "-o", out}, {.input = tooMany});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyseq: standard input:15001: more than 15000 records\n");
  EXPECT_EQ(ReadFile(out), old);
}

TEST_F(TextCommandsTest, ReadingStopsAtTheFirstWrongLineOfAnEndlessText) {
  // A pipe that goes on for good, a little at a time, until keyseq stops
  // reading it; "timeout" ends a keyseq that waits for its end.
  struct Case {
    const char* first;  // what comes first
    std::string more;   // then this again and again
    const char* error;
  };
  const Case cases[] = {
      {"# a key file\n", "  a 97 30 0 0.0\n\n# more\nno row\n",
       "keyseq: standard input:5: not a row: a row is a key name, the ASCII code, the scan code, "
       "the ticks and the seconds\n"},
      {"  a 97 30 0 0.0\n", std::string(1000, 'x'),
       "keyseq: standard input:2: not a row: a row is at most 4096 bytes long\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramRun run = RunProgram(
        {"/bin/sh", "-c",
         "{ printf %s \"$1\"; while printf %s \"$2\"; do sleep 0.01; done; } 2>/dev/null |"
         " exec timeout 5 \"$0\" --from-text -o \"$3\"",
         KEYSEQ_BINARY, c.first, c.more, dir / "out.keys"});
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_EQ(run.err, c.error);
    EXPECT_FALSE(fs::exists(dir / "out.keys"));
  }
}

TEST_F(TextCommandsTest, AKeyFileIsNotWrittenToATerminal) {
  const ProgramRun run =
      Keyseq({"--from-text"}, {.input = "  a 97 30 0 0.0\n", .terminalOutput = true});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "keyseq: standard output is a terminal; name the key file to write with -o FILE\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(TextCommandsTest, TheKeyFileIsSavedAsTheEditorSavesIt) {
  const std::string row = "  a 97 30 0 0.0\n";
  const Bytes saved = {97, 30, 0, 0, 0, 0};
  // Over a file through a symbolic link: the file is replaced, its
  // permissions kept, the link left as it was.
  const std::string file = dir / "file.keys";
  WriteFile(file, Records(9) + Terminator);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(symlink("file.keys", (dir / "link.keys").c_str()), 0);
  ProgramRun run = Keyseq({"--from-text", "-o", dir / "link.keys"}, {.input = row});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(ReadFile(file), saved);
  EXPECT_TRUE(fs::is_symlink(dir / "link.keys"));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"file.keys", "link.keys"}));

  const std::string missing = dir / "missing/out.keys";
  run = Keyseq({"--from-text", "-o", missing}, {.input = row});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "keyseq: " + missing + ": cannot save the key file: No such file or directory\n");
}

TEST_F(TextCommandsTest, AFailedWriteToStandardOutputFails) {
  const std::string file = dir / "file.keys";
  WriteFile(file, Records(3) + Terminator);
  ProgramRun run =
      RunProgram({"/bin/sh", "-c", "exec \"$0\" --to-text \"$1\" >/dev/full", KEYSEQ_BINARY, file});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyseq: standard output: No space left on device\n");
  run = RunProgram({"/bin/sh", "-c", "exec \"$0\" --from-text >/dev/full", KEYSEQ_BINARY},
                   {.input = "  a 97 30 0 0.0\n"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "keyseq: standard output: cannot write the key file: No space left on device\n");
}

TEST_F(TextCommandsTest, AWritePastTheFileSizeLimitFailsWithAMessage) {
  // 15000 records: 60002 bytes as a key file, more as text; the limit is 5120 bytes.
  const std::string big = dir / "big.keys";
  WriteFile(big, Records(15000) + Terminator);
  const std::string text = Keyseq({"--to-text", big}).out;
  const std::string file = dir / "file.keys";
  const Bytes old = Records(3) + Terminator;
  WriteFile(file, old);
  struct Case {
    std::vector<std::string> args;  // after the program; > OUT sends standard output to OUT
    std::string error;
  };
  const Case cases[] = {
      {{"--from-text", "-o", file},
       "keyseq: " + file + ": cannot save the key file: File too large\n"},
      {{"--from-text", ">", dir / "out.keys"},
       "keyseq: standard output: cannot write the key file: File too large\n"},
      {{"--to-text", big, ">", dir / "out.txt"}, "keyseq: standard output: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::string script = "ulimit -f 10; exec \"$0\"";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      script += c.args[i] == ">" ? " >" : " \"${" + std::to_string(i + 1) + "}\"";
    }
    std::vector<std::string> args = {"/bin/sh", "-c", script, KEYSEQ_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunProgram(args, {.input = text});
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(ReadFile(file), old);
  }
}

// Out of memory, as `ulimit -v` leaves a program: a message and status 1 in
// the conversion (2 while the command line is read), not an abort. Limits
// from the smallest that lets keyseq start up, 16 KiB more each time, until
// the conversion works.
TEST_F(TextCommandsTest, OutOfMemoryEndsWithAMessage) {
  if (KEYSEQ_SANITIZED) GTEST_SKIP() << "a sanitizer reserves far more address space";
  const long smallest = SmallestMemoryLimit(KEYSEQ_BINARY);
  ASSERT_GT(smallest, 0) << "keyseq --version runs under no limit";
  // Two files of 15000 records take more as text than is left.
  const std::string one = dir / "one.keys";
  const std::string two = dir / "two.keys";
  WriteFile(one, Records(15000) + Terminator);
  WriteFile(two, Records(15000) + Terminator);
  int converting = 0;  // runs that ran out of memory in the conversion
  for (long kib = smallest + 16;; kib += 16) {
    SCOPED_TRACE(::testing::Message() << "ulimit -v " << kib);
    ASSERT_LT(kib, smallest + 65536) << "the conversion never worked";
    const ProgramRun run =
        RunProgram(UnderMemoryLimit(kib, {KEYSEQ_BINARY, "--to-text", one, two}));
    if (run.status == 0) break;
    EXPECT_TRUE(run.status == 1 || run.status == 2) << run;
    EXPECT_TRUE(run.err.ends_with("keyseq: out of memory\n")) << run;
    converting += run.status == 1;
  }
  EXPECT_GT(converting, 0);
}

TEST_F(TextCommandsTest, ABadCommandLineIsRefused) {
  const std::string file = dir / "file.keys";
  WriteFile(file, Terminator);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--to-text", file, "-o", dir / "out"}, "-o goes with --from-text"},
      {{"--from-text", file, file}, "--from-text reads one text"},
      {{"--from-text", "-o"}, "option '-o' needs a value"},
      {{"--from-text", "-o", ""}, "-o needs a file name"},
      {{"--from-text", "-o", "a", "-o", "b"}, "option '-o' given twice"},
      {{"--to-text", "--from-text"}, "--to-text and --from-text exclude each other"},
      {{"--to-text", "--bogus", file}, "unknown option '--bogus'"},
      {{"-x", "--from-text"}, "unknown option '-x'"},
      // The editor could neither open nor save a key file of that name.
      {{"--from-text", "-o", dir.LongName(256, 'k')},
       "the name after -o is longer than the 255 characters of a key file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramRun run = Keyseq(c.args, {.input = "  a 97 30 0 0.0\n"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "keyseq: " + c.error + "\nTry 'keyseq --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
  // Beside the file only the directory of the long name, empty.
  const std::string longDir(100, 'd');
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"file.keys", longDir}));
  EXPECT_EQ(dir.Names(longDir), std::set<std::string>{});
}

TEST_F(TextCommandsTest, HelpNamesTheConversions) {
  const ProgramRun help = Keyseq({"--help"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--to-text", "--help"},
        std::vector<std::string>{"--from-text", "-o", "x", "--help"}}) {
    const ProgramRun run = Keyseq(args);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out, help.out);
  }
  EXPECT_NE(help.out.find("keyseq --to-text [FILE...]\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("keyseq --from-text [TEXT] [-o FILE]\n"), std::string::npos);
  const ProgramRun version = Keyseq({"--from-text", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, Keyseq({"--version"}).out);
  // A file named like an option, after --, is a file.
  WriteFile(dir / "--to-text", Terminator);
  const ProgramRun file = Keyseq({"--to-text", "--", "--to-text"}, {.directory = dir.path()});
  EXPECT_EQ(file.status, 0) << file;
}

}  // namespace
}  // namespace keyseq::test
