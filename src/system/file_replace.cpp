#include "system/file_replace.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace keyseq {
namespace {

constexpr int MaxLinks = 40;  // as many as the kernel follows in one path

// The directory part of `path` including its last '/', or empty.
std::string_view DirectoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Where a file is: its directory, open, and its name there.
struct Place {
  FileDescriptor dir;
  std::array<char, NAME_MAX + 1> name{};
};

// The kernel's rule for sticky world-writable directories (such as /tmp):
// a link there is followed only when it belongs to the one who follows it or
// to the directory's owner, so that no other user can redirect a save.
bool MayFollow(int dir, const struct stat& link) {
  struct stat st;
  if (fstat(dir, &st) != 0) return false;
  const bool shared = (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (!shared || link.st_uid == geteuid() || link.st_uid == st.st_uid) return true;
  errno = EACCES;
  return false;
}

// The directory `path` starts from: the root for an absolute path, else the
// current directory.
FileDescriptor StartOf(std::string_view path) {
  const char* start = !path.empty() && path.front() == '/' ? "/" : ".";
  return FileDescriptor(open(start, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// What is left of a path to resolve: at most PATH_MAX bytes.
class PathRest {
 public:
  // Makes `link` (text from elsewhere) followed by `after` (empty, or a part
  // of this text) what is left.
  bool Assign(std::string_view link, std::string_view after = {}) {
    if (link.size() + after.size() >= PATH_MAX || link.find('\0') != std::string_view::npos) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (!after.empty()) std::memmove(text_.data() + link.size(), after.data(), after.size());
    link.copy(text_.data(), link.size());
    size_ = link.size() + after.size();
    return true;
  }
  std::string_view View() const { return {text_.data(), size_}; }

 private:
  std::array<char, PATH_MAX> text_{};
  std::size_t size_ = 0;
};

// Resolves `path` one component at a time from directory descriptors,
// following symbolic links as the kernel does (at most MaxLinks), with the
// sticky-directory rule applied to every link on the way, whatever the
// kernel's own setting: a link in the directory part can redirect a save no
// more than the last component can. With `whole` every component is a
// directory and `place.dir` is the last one; otherwise the last component is
// a file, a link there is followed too, and `place` is the directory and the
// name of the file it leads to, which need not exist yet. Fails on a loop, a
// link that cannot be read, a link the rule forbids, and (EISDIR) a file path
// that names a directory by its form.
bool Resolve(std::string_view path, bool whole, Place& place) {
  PathRest rest;
  if (!rest.Assign(path)) return false;
  FileDescriptor dir = StartOf(path);
  if (!dir.IsOpen()) return false;
  for (int hops = 0;;) {
    std::string_view left = rest.View();
    left.remove_prefix(std::min(left.find_first_not_of('/'), left.size()));
    if (left.empty() && whole) {
      place.dir = std::move(dir);
      return true;
    }
    const std::string_view component = left.substr(0, left.find('/'));
    const std::string_view after = left.substr(component.size());
    const bool last = !whole && after.find_first_not_of('/') == std::string_view::npos;
    if (last && (!after.empty() || component.empty() || component == "." || component == "..")) {
      errno = EISDIR;
      return false;
    }
    if (component.size() > NAME_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::array<char, NAME_MAX + 1> name{};
    component.copy(name.data(), component.size());
    struct stat st;
    if (last) {
      const bool found = fstatat(dir.Get(), name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!found && errno != ENOENT) return false;
      if (!found || !S_ISLNK(st.st_mode)) {  // a new file, or the file itself
        place.dir = std::move(dir);
        place.name = name;
        return true;
      }
    } else {
      // O_NOFOLLOW: a link is not followed here but below, by the rule.
      FileDescriptor next(
          openat(dir.Get(), name.data(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.IsOpen()) {
        dir = std::move(next);
        if (!rest.Assign({}, after)) return false;
        continue;
      }
      if (errno != ENOTDIR || fstatat(dir.Get(), name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
      }
      if (!S_ISLNK(st.st_mode)) {
        errno = ENOTDIR;
        return false;
      }
    }
    if (++hops > MaxLinks) {
      errno = ELOOP;
      return false;
    }
    if (!MayFollow(dir.Get(), st)) return false;
    std::array<char, PATH_MAX> link;
    const ssize_t n = readlinkat(dir.Get(), name.data(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
      errno = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;
      return false;
    }
    // A relative link is relative to the directory that holds it.
    const std::string_view target(link.data(), static_cast<std::size_t>(n));
    if (target.front() == '/') {
      dir = StartOf(target);
      if (!dir.IsOpen()) return false;
    }
    if (!rest.Assign(target, after)) return false;
  }
}

// A fresh hidden name for a temporary file beside `hint`:
// .HINT.keyseq-XXXXXX, with X a letter or digit new on every call.
void TemporaryName(std::string_view hint, std::array<char, NAME_MAX + 1>& out) {
  static std::uint64_t counter = 0;
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME, &now);  // any value will do; the create is exclusive
  std::uint64_t x =
      (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (++counter * 0x9E3779B97F4A7C15u);
  // splitmix64
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  constexpr std::string_view Alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Keeps the name within the 255 bytes of one path component.
  const std::string_view base = hint.substr(0, 200);
  constexpr std::string_view Tag = ".keyseq-";
  std::size_t n = 0;
  out[n++] = '.';
  n += base.copy(out.data() + n, base.size());
  n += Tag.copy(out.data() + n, Tag.size());
  for (int i = 0; i < 6; ++i) {
    out[n++] = Alphabet[x % Alphabet.size()];
    x /= Alphabet.size();
  }
  out[n] = '\0';
}

// Tries `make` (a create or a link that fails with EEXIST when the name is
// taken) under fresh temporary names beside `hint`, left in `name`, until one
// is free.
template <typename Make>
bool UnderFreshName(std::string_view hint, std::array<char, NAME_MAX + 1>& name, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    TemporaryName(hint, name);
    if (make(name.data())) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Whether this process can name an open file through /proc/self/fd: not
// where /proc is not mounted.
bool CanNameThroughProc() { return faccessat(AT_FDCWD, "/proc/self/fd", X_OK, AT_EACCESS) == 0; }

// Whether the kernel lets this process name an open file in `dir` by its
// descriptor (linkat with AT_EMPTY_PATH): a process with CAP_DAC_READ_SEARCH
// may, and since Linux 6.10 also one naming a file it opened itself. Asked by
// giving `dir` the name "." in itself, which fails with EEXIST once the
// descriptor is accepted, and with ENOENT when it is not: no name is made.
bool CanNameByDescriptor(int dir) {
  return linkat(dir, "", dir, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}

enum class Replaced : std::uint8_t {
  Yes,
  Failed,
  // The new file cannot take the old one's place as the old one was (the
  // directory refuses new files or renames, or its owner cannot be kept).
  NotAsItWas,
};

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// Gives the new file `fd` the owner and the permissions of `old`.
Replaced TakeOwnerAndMode(int fd, const struct stat& old) {
  struct stat mine;
  if (fstat(fd, &mine) != 0) return Replaced::Failed;
  if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Someone else's file that we may write: replacing it would make it ours.
    return Replaced::NotAsItWas;
  }
  // After fchown, since a change of owner drops the set-user-ID bit.
  if (fchmod(fd, old.st_mode & 07777) != 0) return Replaced::Failed;
  return Replaced::Yes;
}

// Writes `bytes` to a new file beside `target` and gives it the target's
// name: over `old`, the file there, or as a new name when `old` is null.
Replaced SaveByRename(const Place& target, const struct stat* old,
                      std::span<const std::uint8_t> bytes) {
  PendingFile file;
  // A new file is made as an ordinary create makes it. The replacement of an
  // existing file is readable by this user alone until it has the old file's
  // owner and mode, which it gets before any data.
  if (!file.Create(target.dir.Get(), target.name.data(), old != nullptr ? 0600 : 0666)) {
    return old != nullptr && IsPermissionError(errno) ? Replaced::NotAsItWas : Replaced::Failed;
  }
  if (old != nullptr) {
    const Replaced owned = TakeOwnerAndMode(file.Fd(), *old);
    if (owned != Replaced::Yes) return owned;
  }
  if (!WriteAll(file.Fd(), bytes) || fsync(file.Fd()) != 0) return Replaced::Failed;
  if (old == nullptr) {
    // Never over a file that has appeared since the check.
    if (!file.Link(target.name.data())) return Replaced::Failed;
  } else if (!file.Replace(target.name.data())) {
    // A sticky directory lets only a file's owner replace it.
    return IsPermissionError(errno) ? Replaced::NotAsItWas : Replaced::Failed;
  }
  const bool closed = file.Close();
  SyncDirectory(target.dir.Get());
  return closed ? Replaced::Yes : Replaced::Failed;
}

// The old bytes an in-place save overwrites, kept to be written back.
std::array<std::uint8_t, MaxReplaceBytes> OldBytes;

// Reads the first `count` bytes of `fd` into OldBytes.
bool ReadOldBytes(int fd, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, OldBytes.data() + done, count - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or a file that shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// After a failed in-place save: the first `kept` old bytes back at the start
// and the old length. Best effort: the save is reported as failed either way.
void WriteBack(int fd, std::size_t kept, off_t oldSize) {
  if (kept > 0 && lseek(fd, 0, SEEK_SET) == 0) {
    (void)WriteAll(fd, std::span<const std::uint8_t>(OldBytes.data(), kept));
  }
  // Glibc's fortified ftruncate warns even when the result is cast to void.
  [[maybe_unused]] const int truncated = ftruncate(fd, oldSize);
  (void)fsync(fd);
}

// Takes an exclusive advisory lock (flock) on the open file `fd`, so that two
// saves in place of one file cannot interleave their writes: a second save
// waits for the first to finish, for 3 seconds at most, then fails with
// EWOULDBLOCK. A signal ends the wait too (EINTR), so that a signal to end is
// acted on at once.
bool LockForWriting(int fd) {
  constexpr timespec Pause{0, 10'000'000};
  constexpr int Pauses = 300;
  for (int pauses = 0;; ++pauses) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || pauses == Pauses || nanosleep(&Pause, nullptr) != 0) {
      return false;
    }
  }
}

// Writes `bytes` into the file at `target` itself, the file `checked`: for a
// file that a rename would not keep as it was.
bool SaveInPlace(const Place& target, const struct stat& checked,
                 std::span<const std::uint8_t> bytes) {
  const int dir = target.dir.Get();
  const char* name = target.name.data();
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open.
  if (!S_ISREG(checked.st_mode)) {
    FileDescriptor device = OpenCheckedFile(dir, name, checked, O_WRONLY | O_NONBLOCK);
    return device.IsOpen() && WriteAll(device.Get(), bytes) && device.Close();
  }
  // Read access too, to keep the old bytes. A file this user may write but
  // not read can only be written without that copy.
  bool readable = true;
  FileDescriptor file = OpenCheckedFile(dir, name, checked, O_RDWR | O_NONBLOCK);
  if (!file.IsOpen() && errno == EACCES) {
    readable = false;
    file = OpenCheckedFile(dir, name, checked, O_WRONLY | O_NONBLOCK);
  }
  // The lock first: what the other save wrote is the old content.
  struct stat st;
  if (!file.IsOpen() || !LockForWriting(file.Get()) || fstat(file.Get(), &st) != 0) return false;
  const int fd = file.Get();
  const std::size_t kept =
      readable ? std::min(static_cast<std::size_t>(st.st_size), bytes.size()) : 0;
  if (!ReadOldBytes(fd, kept)) return false;
  // The space first: a full disk or a size limit fails here, before any old
  // byte is overwritten. A failed reservation may still have made the file
  // longer.
  const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
  if (reserved != 0) {
    WriteBack(fd, 0, st.st_size);
    errno = reserved;
    return false;
  }
  if (!WriteAll(fd, bytes) || fsync(fd) != 0 ||
      ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
    const int error = errno;
    WriteBack(fd, kept, st.st_size);
    errno = error;
    return false;
  }
  return file.Close();
}

}  // namespace

PendingFile::~PendingFile() {
  // Nothing more can be done when this fails; the name is hidden.
  if (named_) (void)unlinkat(dir_, temp_.data(), 0);
}

bool PendingFile::Create(int dir, std::string_view hint, mode_t mode) {
  dir_ = dir;
  byDescriptor_ = CanNameByDescriptor(dir);
  if (byDescriptor_ || CanNameThroughProc()) {
    file_ = FileDescriptor(openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file_.IsOpen()) return true;
    // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel
    // without them. Any other error is the directory's answer.
    if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  }
  named_ = UnderFreshName(hint, temp_, [&](const char* name) {
    file_ =
        FileDescriptor(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
    return file_.IsOpen();
  });
  return named_;
}

bool PendingFile::Link(const char* name) {
  if (!named_ && byDescriptor_) return linkat(file_.Get(), "", dir_, name, AT_EMPTY_PATH) == 0;
  if (!named_) {
    std::array<char, 32> self{};
    std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", file_.Get());
    return linkat(AT_FDCWD, self.data(), dir_, name, AT_SYMLINK_FOLLOW) == 0;
  }
  if (renameat2(dir_, temp_.data(), dir_, name, RENAME_NOREPLACE) == 0) {
    named_ = false;
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename without replacing: a second name, then
  // the temporary one goes (or stays for the destructor to remove).
  if (linkat(dir_, temp_.data(), dir_, name, 0) != 0) return false;
  if (unlinkat(dir_, temp_.data(), 0) == 0) named_ = false;
  return true;
}

bool PendingFile::LinkToTemporaryName(std::string_view hint) {
  named_ = UnderFreshName(hint, temp_, [&](const char* name) { return Link(name); });
  return named_;
}

bool PendingFile::Replace(const char* name) {
  // rename needs a name to move; an unnamed file gets a hidden one just before.
  if (!named_ && !LinkToTemporaryName(name)) return false;
  if (renameat(dir_, temp_.data(), dir_, name) != 0) return false;
  named_ = false;
  return true;
}

FileDescriptor OpenCheckedFile(int dir, const char* name, const struct stat& checked, int flags) {
  FileDescriptor file(openat(dir, name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return file;
  struct stat st;
  if (fstat(file.Get(), &st) != 0) return FileDescriptor();
  if (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino) {
    file = FileDescriptor();
    errno = ESTALE;
  }
  return file;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A non-blocking descriptor that is full: wait as a blocking one would.
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  return WriteAll(fd, std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SyncDirectory(int dir) {
  FileDescriptor fd(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsOpen()) (void)fsync(fd.Get());  // where the file system allows it
}

FileDescriptor OpenDirectoryOf(std::string_view path) {
  Place place;
  return Resolve(DirectoryOf(path), true, place) ? std::move(place.dir) : FileDescriptor();
}

std::string_view BaseOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > MaxReplaceBytes) {
    errno = EFBIG;
    return false;
  }
  // An empty name names no file; a name ending in '/' names a directory.
  if (name.empty() || name.back() == '/') return false;
  Place target;
  if (!Resolve(name, false, target)) return false;
  const int dir = target.dir.Get();
  struct stat st;
  if (fstatat(dir, target.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT && SaveByRename(target, nullptr, bytes) == Replaced::Yes;
  }
  // Read-only means no write bit at all, for every user, root too; the
  // access check adds what the system would refuse this user.
  if ((st.st_mode & 0222) == 0 ||
      faccessat(dir, target.name.data(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  Replaced replaced = Replaced::NotAsItWas;
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) replaced = SaveByRename(target, &st, bytes);
  // A file this user may write but not replace as it was is written in place.
  return replaced == Replaced::Yes ||
         (replaced == Replaced::NotAsItWas && SaveInPlace(target, st, bytes));
}

}  // namespace keyseq
