#include "console/terminal_output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>

namespace keyseq {
namespace {

// Whether `fd` is the terminal device `device`.
bool IsTerminal(int fd, dev_t device) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device;
}

// The terminal device that the terminal `fd` stands for: the device itself
// for a description opened as /dev/tty, whose own device number is /dev/tty's.
// 0 when the kernel does not tell.
dev_t TerminalDevice(int fd) {
  unsigned int device = 0;  // the kernel's encoding: minor bits 0-7 and 20-31, major 8-19
  if (ioctl(fd, TIOCGDEV, &device) != 0) return 0;
  return makedev((device >> 8) & 0xFFF, (device & 0xFF) | ((device >> 12) & 0xFFF00));
}

}  // namespace

int OpenTerminalOutput() {
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0 || !S_ISCHR(output.st_mode)) return -1;
  constexpr int Flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  // The controlling terminal first, when it is the one on standard output, as
  // it nearly always is: anyone may open it, and it needs no look-up of
  // standard output's name, which costs the program's start-up more than the
  // open itself.
  int fd = open("/dev/tty", Flags);
  if (fd >= 0) {
    if (TerminalDevice(fd) == output.st_rdev) return fd;
    close(fd);
  }
  // By its name, when it is still the same device under it.
  std::array<char, PATH_MAX> name{};
  if (ttyname_r(STDOUT_FILENO, name.data(), name.size()) != 0) return -1;
  fd = open(name.data(), Flags);
  if (fd >= 0 && IsTerminal(fd, output.st_rdev)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

ErrorsWithoutWaiting::ErrorsWithoutWaiting(int terminalFd) {
  if (terminalFd < 0 || !IsTerminal(STDERR_FILENO, TerminalDevice(terminalFd))) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0 && dup2(terminalFd, STDERR_FILENO) < 0) {
    close(saved_);
    saved_ = -1;
  }
}

ErrorsWithoutWaiting::~ErrorsWithoutWaiting() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);  // on failure the terminal's own description stays: as good
  close(saved_);
}

}  // namespace keyseq
