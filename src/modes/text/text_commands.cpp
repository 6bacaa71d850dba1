#include "text/text_commands.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "editor/key_file.hpp"
#include "editor/key_file_format.hpp"
#include "editor/key_file_reader.hpp"
#include "system/file_replace.hpp"
#include "system/messages.hpp"
#include "text/key_text.hpp"

namespace keyseq {
namespace {

// The slots of the file being converted, as the loader fills them.
std::array<KeyRecord, SlotCount> Records;
// The bytes of the key file being written.
KeyFileBytes EncodedFile;

// Writes `records` as a key file: to `name` with the editor's safe save, or
// to standard output when `name` is null.
bool WriteKeyFile(std::span<const KeyRecord> records, const char* name) {
  const std::span<const std::uint8_t> bytes = EncodeKeyFile(records, EncodedFile);
  return name == nullptr ? WriteAll(STDOUT_FILENO, bytes) : ReplaceFile(name, bytes);
}

// "keyseq: NAME: MESSAGE" on standard error, the name's control characters
// made visible.
void Complain(std::string_view name, std::string_view message) {
  ReportMessage("", name, std::string(": ").append(message));
}

bool IsStandardStream(std::string_view name) { return name == "-"; }

std::string_view ShownName(std::string_view name) {
  return IsStandardStream(name) ? "standard input" : name;
}

// An open text to read from, closed on every way out; standard input is not
// closed.
class Input {
 public:
  explicit Input(std::string_view name) {
    if (IsStandardStream(name)) {
      fd_ = STDIN_FILENO;
      return;
    }
    const std::string path(name);
    fd_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    owned_ = fd_ >= 0;
  }
  ~Input() {
    if (owned_) (void)close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool Opened() const { return fd_ >= 0; }

  // Reads what is there into `buffer`, waiting for one byte at least; returns
  // the count, 0 at the end of the file, or -1 with errno set.
  ssize_t ReadSome(std::span<char> buffer) {
    for (;;) {
      const ssize_t n = read(fd_, buffer.data(), buffer.size());
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Closes the file; returns false with errno set when that fails.
  bool Close() {
    if (!owned_) return true;
    owned_ = false;
    return close(fd_) == 0 || errno == EINTR;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// The piece of a text being read.
std::array<char, 65536> TextChunk;

// Reads the key file `name` into Records. Returns false, having said why,
// when the file cannot be read.
bool ReadKeyFileNamed(std::string_view name, DecodedKeyFile& found) {
  KeyFileOpening opening;
  if (!IsStandardStream(name)) {
    opening = OpenKeyFileAt(std::string(name).c_str());
    if (!opening.file.IsOpen()) {
      Complain(name, KeyFileOpeningError(opening.error));
      return false;
    }
  }
  const int fd = IsStandardStream(name) ? STDIN_FILENO : opening.file.Get();
  if (!ReadKeyFile(fd, Records, found) || !opening.file.Close()) {
    Complain(ShownName(name), std::strerror(errno));
    return false;
  }
  return true;
}

int ToText(const std::vector<std::string_view>& names) {
  int status = 0;
  // The text goes out in pieces as it is written: a buffer of one piece,
  // however long the file.
  std::string text;
  const KeyTextSink write = [](std::string_view piece) { return WriteAll(STDOUT_FILENO, piece); };
  for (std::size_t i = 0; i < names.size(); ++i) {
    DecodedKeyFile found;
    if (!ReadKeyFileNamed(names[i], found)) {
      status = 1;
      continue;
    }
    text.clear();
    if (i > 0) text.push_back('\n');
    // One file needs no name: git converts copies with made-up names, which
    // would show as a changed line in every diff.
    const std::string_view shown = names.size() > 1 ? ShownName(names[i]) : std::string_view();
    if (!AppendKeyText(text, Records, found, shown, write) || !write(text)) {
      Complain("standard output", std::strerror(errno));
      return 1;
    }
  }
  return status;
}

int FromText(std::string_view name, const char* output) {
  if (output == nullptr && isatty(STDOUT_FILENO)) {
    std::fputs("keyseq: standard output is a terminal; name the key file to write with -o FILE\n",
               stderr);
    return 2;
  }
  Input input(name);
  if (!input.Opened()) {
    Complain(ShownName(name), std::strerror(errno));
    return 1;
  }
  // Read as it comes, and no further than the first wrong line: the text may
  // be endless, or slow to come from a pipe.
  KeyTextReader reader(std::span<KeyRecord, MaxKeys>(Records.data(), MaxKeys));
  for (;;) {
    const ssize_t n = input.ReadSome(TextChunk);
    if (n < 0) {
      Complain(ShownName(name), std::strerror(errno));
      return 1;
    }
    if (n == 0 || !reader.Feed(std::string_view(TextChunk.data(), static_cast<std::size_t>(n)))) {
      break;
    }
  }
  if (!input.Close()) {
    Complain(ShownName(name), std::strerror(errno));
    return 1;
  }
  const KeyTextRead& read = reader.Finish();
  if (read.errorLine != 0) {
    const std::string_view shown = ShownName(name);
    // Appended piece by piece: gcc 12 at -O3 warns of an overlap that cannot
    // happen in ":" + std::to_string(...).
    std::string where = ":";
    where += std::to_string(read.errorLine);
    where += ": ";
    where += read.error;
    ReportMessage("", shown, where);
    return 1;
  }
  errno = 0;
  if (!WriteKeyFile(std::span<const KeyRecord>(Records.data(), read.count), output)) {
    // The save gives no reason: errno is that of the call that failed, where
    // one did, and stays 0 when the save refused (a file without write
    // permission).
    const int error = errno;
    std::string message =
        output == nullptr ? "cannot write the key file" : "cannot save the key file";
    if (error != 0) message += std::string(": ") + std::strerror(error);
    Complain(output == nullptr ? "standard output" : output, message);
    return 1;
  }
  return 0;
}

// A write past the file size limit (ulimit -f) then fails with EFBIG, which is
// reported as every failed write is, instead of ending the program as
// SIGXFSZ does; a save fails before it has touched the file.
bool IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

}  // namespace

int RunTextCommand(const TextSettings& settings) {
  if (!IgnoreFileSizeSignal()) {
    ReportMessage("cannot ignore SIGXFSZ", {}, {}, errno);
    return 1;
  }
  if (settings.direction == TextSettings::Direction::ToText) {
    return ToText(settings.names.empty() ? std::vector<std::string_view>{"-"} : settings.names);
  }
  const char* output =
      settings.output != nullptr && IsStandardStream(settings.output) ? nullptr : settings.output;
  return FromText(settings.names.empty() ? "-" : settings.names.front(), output);
}

}  // namespace keyseq
