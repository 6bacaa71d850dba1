// keyseq inside tmux, where many people run it: a detached session of 80 x 25,
// keys sent with send-keys, the screen read with capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Single quotes stop the shell from expanding anything inside them. A quote in the text closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command and returns its standard output.
std::string Run(const std::string& command, int* status = nullptr) {
  std::string output;
  // Error output is dropped, so a failing command shows only in its status. If the pipe can't be
  // opened, the result is empty and *status keeps the caller's value.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int result = pclose(pipe);
  if (status != nullptr) *status = result;
  return output;
}

// Owns a tmux server of its own: the socket name carries the process id, which keeps it apart from
// the user's sessions and from other test processes. The destructor kills that whole server, also
// when an ASSERT leaves the test early.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& program) {
    socket_ = "keyseq-test-" + std::to_string(getpid());
    // The empty configuration file keeps the user's tmux settings out of the test.
    Tmux("-f /dev/null new-session -d -x 80 -y 25 -s keyseq " + Quote(program));
  }
  ~TmuxSession() { Tmux("kill-server"); }

  std::string Tmux(const std::string& arguments, int* status = nullptr) const {
    return Run("tmux -L " + socket_ + " " + arguments, status);
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t keyseq " + keys); }
  // With -l tmux types the text as it stands, whereas Keys lets it look up names such as F5 or
  // Enter.
  void Literal(const std::string& text) const { Tmux("send-keys -t keyseq -l " + Quote(text)); }
  std::string Screen() const { return Tmux("capture-pane -p -t keyseq"); }
  bool Running() const {
    int status = 0;
    Tmux("has-session -t keyseq", &status);
    return status == 0;
  }

  // Waits until the screen contains `text`; returns whether it did.
  bool WaitFor(const std::string& text, bool present = true) const {
    // The program draws in its own time after send-keys returns, so the screen is polled every 20
    // ms, for 10 seconds at the most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if ((Screen().find(text) != std::string::npos) == present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitGone(const std::string& text) const { return WaitFor(text, false); }

 private:
  std::string socket_;
};

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Tmux, RecordsRetimesAndSavesKeys) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char dir[] = "/tmp/keyseq-tmux-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/typed.keys";

  TmuxSession tmux(std::string(KEYSEQ_BINARY) + " " + file);
  ASSERT_TRUE(tmux.WaitFor(" Key   Scan code   Time/18  Time")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("F2-Save F5-Time increasing Esc-End"), std::string::npos);

  tmux.Keys("F5");
  ASSERT_TRUE(tmux.WaitFor("Incr. time in 1/18 s. (1..999):")) << tmux.Screen();
  // With a step of 9 the three keys typed below get the times 0, 9 and 18, and 18/18 s shows as
  // 1.0.
  tmux.Literal("9");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitGone("Incr. time")) << tmux.Screen();

  tmux.Literal("Hi");
  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitFor("F1         0  59    18    1.0")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("H         72  35     0    0.0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("i        105  23     9    0.5"), std::string::npos) << screen;

  tmux.Keys("F2");
  ASSERT_TRUE(tmux.WaitFor("Save as :")) << tmux.Screen();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitGone("Save as :")) << tmux.Screen();
  // Four bytes a record: character, scan code, then the time with its low byte first. F1 has
  // character 0 and scan 0x3B, shown as 59 on the screen. Two zero bytes end the file.
  const std::vector<unsigned char> expected = {'H', 0x23, 0,    0,  'i', 0x17, 9,
                                               0,   0,    0x3B, 18, 0,   0,    0};
  EXPECT_EQ(ReadFile(file), expected);

  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Are you sure (Y/N)?")) << tmux.Screen();
  tmux.Literal("y");
  // The session ends with its program, so its absence shows that the editor has quit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tmux.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(tmux.Running());

  // rmdir removes only an empty directory, so the file goes first.
  std::remove(file.c_str());
  rmdir(dir);
}

}  // namespace
