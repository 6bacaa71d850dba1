// The terminal's own description for output, on a pseudo-terminal that the
// test puts on its own standard output and error for a moment.
#include "console/terminal_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace keyseq::test {
namespace {

// Puts `fd` on descriptor `target` until it ends, then the one there before.
class Lent {
 public:
  Lent(int fd, int target) : target_(target), saved_(dup(target)) { dup2(fd, target); }
  ~Lent() {
    dup2(saved_, target_);
    close(saved_);
  }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

 private:
  int target_;
  int saved_;
};

class TerminalOutputTest : public ::testing::Test {
 protected:
  TerminalOutputTest() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pipe(pipe_), 0);
  }
  ~TerminalOutputTest() override {
    for (const int fd : {master_, slave_, pipe_[0], pipe_[1]}) close(fd);
  }

  bool NonBlocking(int fd) const { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

  std::string ReadTerminal() {
    char bytes[64];
    const ssize_t got = read(master_, bytes, sizeof bytes);
    return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
  }

  int master_ = -1;
  int slave_ = -1;
  int pipe_[2] = {-1, -1};
};

// A description of its own: non-blocking, while standard output's, which the
// shell shares, stays as it was; what is written through it reaches the
// terminal.
TEST_F(TerminalOutputTest, OpensTheTerminalOnStandardOutputAfresh) {
  int fd;
  bool stdoutNonBlocking;
  {
    const Lent output(slave_, STDOUT_FILENO);
    fd = OpenTerminalOutput();
    stdoutNonBlocking = NonBlocking(STDOUT_FILENO);
  }
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(NonBlocking(fd));
  EXPECT_FALSE(stdoutNonBlocking);
  EXPECT_FALSE(NonBlocking(slave_));
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(write(fd, "hello", 5), 5);
  EXPECT_EQ(ReadTerminal(), "hello");
  close(fd);
}

TEST_F(TerminalOutputTest, NothingToOpenWhenStandardOutputIsNoTerminal) {
  const Lent output(pipe_[1], STDOUT_FILENO);
  EXPECT_EQ(OpenTerminalOutput(), -1);
}

// Standard error on the same terminal writes through the program's own
// description while the lender lives, and through its own again afterwards;
// standard error elsewhere is left alone.
TEST_F(TerminalOutputTest, LendsTheDescriptionToStandardErrorOnTheSameTerminal) {
  int fd;
  {
    const Lent output(slave_, STDOUT_FILENO);
    fd = OpenTerminalOutput();
  }
  ASSERT_GE(fd, 0);
  bool during = false, after = true, elsewhere = true;
  {
    const Lent error(slave_, STDERR_FILENO);
    {
      const ErrorsWithoutWaiting lent(fd);
      during = NonBlocking(STDERR_FILENO);
    }
    after = NonBlocking(STDERR_FILENO);
  }
  {
    const Lent error(pipe_[1], STDERR_FILENO);
    const ErrorsWithoutWaiting lent(fd);
    elsewhere = NonBlocking(STDERR_FILENO);
  }
  EXPECT_TRUE(during);
  EXPECT_FALSE(after);
  EXPECT_FALSE(elsewhere);
  close(fd);
}

}  // namespace
}  // namespace keyseq::test
