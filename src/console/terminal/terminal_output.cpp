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

}  // namespace

int OpenTerminalOutput() {
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0 || !S_ISCHR(output.st_mode)) return -1;
  constexpr int Flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  // By its name, when it is still the same device under it.
  std::array<char, PATH_MAX> name{};
  if (ttyname_r(STDOUT_FILENO, name.data(), name.size()) == 0) {
    const int fd = open(name.data(), Flags);
    if (fd >= 0 && IsTerminal(fd, output.st_rdev)) return fd;
    if (fd >= 0) close(fd);
  }
  // The controlling terminal, when it is the same.
  const int fd = open("/dev/tty", Flags);
  if (fd < 0) return -1;
  unsigned int device = 0;  // the kernel's encoding: minor bits 0-7 and 20-31, major 8-19
  if (ioctl(fd, TIOCGDEV, &device) == 0 &&
      makedev((device >> 8) & 0xFFF, (device & 0xFF) | ((device >> 12) & 0xFFF00)) ==
          output.st_rdev) {
    return fd;
  }
  close(fd);
  return -1;
}

ErrorsWithoutWaiting::ErrorsWithoutWaiting(int terminalFd) {
  struct stat terminal {};
  if (terminalFd < 0 || fstat(terminalFd, &terminal) != 0 ||
      !IsTerminal(STDERR_FILENO, terminal.st_rdev)) {
    return;
  }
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
