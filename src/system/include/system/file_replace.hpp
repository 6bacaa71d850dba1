// Giving a file new content without losing the old one: following links as
// the kernel does, a new file that gets its name only when complete, the
// rename over the old file, writing in place where a rename would not keep the
// file as it was, and syncing.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "system/file_descriptor.hpp"

namespace keyseq {

// The most bytes ReplaceFile writes: room for any key file.
inline constexpr std::size_t MaxReplaceBytes = 65536;

// Makes `bytes` (at most MaxReplaceBytes) the whole content of the file `name` (a path for the
// system, taken as it is), and returns whether it did; on failure the old file is as it was, byte
// for byte.
//
// Symbolic links are followed, with the kernel's protection of sticky
// world-writable directories for every one on the way (the directory part
// too, and whether or not the kernel applies it): a link there is followed
// only when it belongs to this user or to the directory's owner. A file with no write permission
// at all is never written. A new file gets the mode an ordinary create gives;
// an existing one is replaced by a new file with its owner and permissions,
// which is written, synced and renamed over it. A file with several hard
// links, a device, and a file this user may write but not replace as it was
// (another user's file, one in a directory this user cannot write) is written
// in place, under an exclusive advisory lock (flock) that another save in
// place of the file waits for, 3 seconds at most (then the save fails with
// EWOULDBLOCK): its space is reserved first, so that a full disk or a size
// limit fails before anything is overwritten, and the old bytes are written
// back if a write fails after all.
bool ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes);

// A new file in a directory that has no name until it is complete: made with
// O_TMPFILE and named by its descriptor (linkat with AT_EMPTY_PATH) or through
// /proc/self/fd. Where neither is allowed (an unprivileged process before
// Linux 6.10 without /proc) or the file system makes no unnamed files, it has
// a hidden temporary name (.HINT.keyseq-XXXXXX) from the start, removed on
// every way out but a kill unless the file is named.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Creates the file in the directory `dir` with `mode` (less the umask).
  // Returns false with errno set when the directory takes no new file.
  bool Create(int dir, std::string_view hint, mode_t mode);

  int Fd() const { return file_.Get(); }

  // Gives the file the name `name` in its directory unless something already
  // has that name (then false with errno EEXIST).
  bool Link(const char* name);

  // Puts the file in the place of `name` in its directory, replacing what is
  // there in one step.
  bool Replace(const char* name);

  // Closes the file (named or not); false when the close reported an error.
  bool Close() { return file_.Close(); }

 private:
  // Gives the unnamed file a fresh temporary name beside `hint`, in temp_.
  bool LinkToTemporaryName(std::string_view hint);

  int dir_ = -1;
  FileDescriptor file_;
  std::array<char, NAME_MAX + 1> temp_{};  // the temporary name while it has one
  bool named_ = false;                     // temp_ names the file in dir_
  bool byDescriptor_ = false;              // an unnamed file is named by its descriptor
};

// Opens `name` in the directory `dir` with `flags`, never through a symbolic
// link, and only when it is the file `checked` stands for (the same device
// and inode): a file swapped in after the checks is refused (errno ESTALE).
FileDescriptor OpenCheckedFile(int dir, const char* name, const struct stat& checked, int flags);

// Writes all of `bytes` (or `text`) to the open file `fd`, going on after
// interrupted and partial writes and waiting, as a blocking write would, while
// a non-blocking `fd` takes nothing. An error, or a write that makes no
// progress, is a failure. Async-signal-safe.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);
bool WriteAll(int fd, std::string_view text);

// Opens the directory part of `path` (the current directory when it has none)
// for the calls relative to it; the last component is left to the caller.
FileDescriptor OpenDirectoryOf(std::string_view path);

// Best effort: makes a rename or link in the directory `dir` that has just
// happened durable.
void SyncDirectory(int dir);

// The last component of `path`: what follows its last '/'.
std::string_view BaseOf(std::string_view path);

}  // namespace keyseq
