#include "player/play_progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "console/cp437.hpp"
#include "screen/key_names.hpp"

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

ProgressDisplay::ProgressDisplay() : enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressDisplay::Show(std::string_view line) {
  if (!enabled_) return;
  std::size_t columns = 80;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) columns = size.ws_col;
  // One column stays free, so that the line never wraps.
  std::string bytes = "\r";
  bytes += CutToColumns(line, columns - 1);
  bytes += "\x1B[K";  // erase to the end of the line
  if (shown_ && bytes == written_) return;
  Write(bytes);
  shown_ = enabled_;
  written_ = std::move(bytes);
}

void ProgressDisplay::Clear() {
  if (!shown_) return;
  shown_ = false;
  written_.clear();
  Write("\r\x1B[K");  // back to the line's start, erase it
}

void ProgressDisplay::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      enabled_ = false;  // a terminal that takes no output shows no progress
      shown_ = false;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace keyseq
