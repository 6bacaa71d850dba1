// An open file descriptor that is closed when it goes out of scope.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace keyseq {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Discard();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Closes without looking at the result: for a file whose outcome has
  // already been decided (a failed save, a file only read from). Where the
  // result counts, call Close.
  ~FileDescriptor() { Discard(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Closes it; false (with errno) when the close reported an error. Linux has
  // closed the descriptor even when close was interrupted, which is no error.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || close(fd) == 0 || errno == EINTR;
  }

 private:
  void Discard() {
    if (fd_ >= 0) (void)close(std::exchange(fd_, -1));
  }

  int fd_ = -1;
};

}  // namespace keyseq
