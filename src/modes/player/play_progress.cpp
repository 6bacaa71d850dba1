#include "player/play_progress.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "console/cp437.hpp"
#include "screen/key_names.hpp"
#include "system/messages.hpp"

namespace keyseq {
namespace {

std::string Seconds(std::chrono::microseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1e6);
  return text;
}

// The start of `utf8` that takes at most `columns` columns, one a character.
std::string_view CutToColumns(std::string_view utf8, std::size_t columns) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (characters++ == columns) return utf8.substr(0, i);
  }
  return utf8;
}

}  // namespace

std::string ProgressLine(std::size_t number, std::size_t count, const KeyRecord& record,
                         std::chrono::microseconds elapsed, std::chrono::microseconds length,
                         bool waiting) {
  std::string line = "record " + std::to_string(number) + " of " + std::to_string(count) + ": ";
  const KeyNameField name = KeyName(record.Ascii, record.Scan);
  AppendCp437AsUtf8(name.View(), line);
  line += "   " + Seconds(elapsed) + " of " + Seconds(length);
  if (waiting) line += ", waiting for the guest to read its keys";
  return line;
}

// Opens standard error's terminal anew: O_NONBLOCK on standard error itself
// would be shared with every program that writes to the terminal.
ProgressDisplay::ProgressDisplay() {
  if (isatty(STDERR_FILENO) != 1) return;
  std::array<char, 256> name{};
  if (ttyname_r(STDERR_FILENO, name.data(), name.size()) != 0) return;
  const int fd = open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {
  }, standardError{};
  if (fstat(fd, &opened) != 0 || fstat(STDERR_FILENO, &standardError) != 0 ||
      opened.st_rdev != standardError.st_rdev) {
    (void)close(fd);
    return;
  }
  fd_ = fd;
}

ProgressDisplay::~ProgressDisplay() {
  Clear();
  if (fd_ >= 0) (void)close(fd_);
}

void ProgressDisplay::Show(std::string_view line) {
  if (fd_ < 0) return;
  std::size_t columns = 80;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) columns = size.ws_col;
  // One column stays free, so that the line never wraps.
  std::string bytes = "\r";
  bytes += CutToColumns(line, columns - 1);
  bytes += "\x1B[K";  // erase to the end of the line
  if (shown_ && bytes == current_) return;
  shown_ = true;
  current_ = bytes;
  line_ = std::move(bytes);
  (void)Flush();
}

void ProgressDisplay::Clear() {
  if (!shown_) return;
  shown_ = false;
  current_.clear();
  line_ = "\r\x1B[K";  // back to the line's start, erase it
  (void)Flush();
}

void ProgressDisplay::Message(std::string_view text) {
  if (fd_ < 0) {
    ReportMessage(text);
    return;
  }
  if (shown_) begun_ += "\r\x1B[K";
  begun_ += "keyseq: ";
  begun_ += Visible(text).View();
  begun_ += '\n';
  shown_ = false;
  current_.clear();
  line_.clear();
  (void)Flush();
}

bool ProgressDisplay::Flush() {
  while (fd_ >= 0) {
    const bool begun = !begun_.empty();
    std::string& bytes = begun ? begun_ : line_;
    if (bytes.empty()) return true;
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) {
      // A terminal that takes no output shows no progress.
      (void)close(fd_);
      fd_ = -1;
      break;
    }
    if (begun) {
      begun_.erase(0, static_cast<std::size_t>(n));
    } else {
      begun_ = line_.substr(static_cast<std::size_t>(n));
      line_.clear();
    }
  }
  begun_.clear();
  line_.clear();
  shown_ = false;
  return true;
}

void ProgressDisplay::Drain() {
  while (!Flush()) {
    pollfd ready{fd_, POLLOUT, 0};
    (void)poll(&ready, 1, -1);
  }
}

}  // namespace keyseq
