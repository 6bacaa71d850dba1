#include "editor/file_replace.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace keyseq {
namespace {

// A path for the system: a name and its terminating NUL, or nothing when the
// name cannot be a path (empty, too long, or holding a NUL byte).
struct Path {
  std::array<char, PATH_MAX> text{};
  bool ok = false;
  const char* c_str() const { return text.data(); }
};

Path MakePath(std::string_view name) {
  Path path;
  if (name.empty() || name.size() >= path.text.size() ||
      name.find('\0') != std::string_view::npos) {
    return path;
  }
  name.copy(path.text.data(), name.size());
  path.text[name.size()] = '\0';
  path.ok = true;
  return path;
}

// Path of `dir` (ending in '/', or empty for the current directory) + `base`.
bool JoinPath(Path& out, std::string_view dir, std::string_view base) {
  if (dir.size() + base.size() >= out.text.size()) return false;
  dir.copy(out.text.data(), dir.size());
  base.copy(out.text.data() + dir.size(), base.size());
  out.text[dir.size() + base.size()] = '\0';
  out.ok = true;
  return true;
}

// The directory part of `path` including its last '/', or empty.
std::string_view DirectoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view BaseOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool CloseChecked(int fd) { return close(fd) == 0 || errno == EINTR; }

// Follows symbolic links from `path` to the name of the file they lead to,
// which need not exist yet. Fails on a loop or a link that cannot be read.
bool ResolveLinks(Path& path) {
  constexpr int MaxLinks = 40;
  for (int hops = 0; hops <= MaxLinks; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // a new file
    if (!S_ISLNK(st.st_mode)) return true;
    std::array<char, PATH_MAX> link;
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    const std::string_view target(link.data(), static_cast<std::size_t>(n));
    if (target.front() == '/') {
      Path next;
      if (!JoinPath(next, {}, target)) return false;
      path = next;
    } else {
      // A relative link is relative to the directory that holds it.
      const std::string_view current(path.c_str());
      Path next;
      if (!JoinPath(next, DirectoryOf(current), target)) return false;
      path = next;
    }
  }
  errno = ELOOP;
  return false;
}

// A name for the new file beside `target`: DIR/.NAME.keyseq-XXXXXX, with X a
// fresh letter or digit on every call.
bool TempNameFor(Path& out, std::string_view target) {
  static std::uint64_t counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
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
  std::array<char, 6> suffix;
  for (char& c : suffix) {
    c = Alphabet[x % Alphabet.size()];
    x /= Alphabet.size();
  }
  // Keep the name within the usual 255-byte limit of one path component.
  std::string_view base = BaseOf(target);
  if (base.size() > 200) base = base.substr(0, 200);
  std::array<char, 256> name;
  std::size_t n = 0;
  name[n++] = '.';
  base.copy(name.data() + n, base.size());
  n += base.size();
  constexpr std::string_view Tag = ".keyseq-";
  Tag.copy(name.data() + n, Tag.size());
  n += Tag.size();
  for (const char c : suffix) name[n++] = c;
  return JoinPath(out, DirectoryOf(target), std::string_view(name.data(), n));
}

// Best effort: makes a rename that has just happened durable.
void SyncDirectoryOf(std::string_view target) {
  Path dir;
  const std::string_view d = DirectoryOf(target);
  if (!JoinPath(dir, d.empty() ? std::string_view(".") : d, {})) return;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // where the file system allows it
  (void)close(fd);
}

// Writes the list over `target` in place: for a file that a rename would not
// keep what it was (a device, a file with several hard links).
bool SaveInPlace(const Path& target, bool regular, std::span<const std::uint8_t> bytes) {
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (ok && regular) ok = fsync(fd) == 0;
  ok = CloseChecked(fd) && ok;
  return ok;
}

enum class Replaced : std::uint8_t {
  Yes,
  Failed,
  // The new file cannot take the old one's place as the old one was (the
  // directory refuses new files or renames, or its owner cannot be kept).
  NotAsItWas,
};

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// Writes the list to a new file beside `target` and renames it over `target`.
// `old` is the file being replaced, or null for a new one.
Replaced SaveByRename(const Path& target, const struct stat* old,
                      std::span<const std::uint8_t> bytes) {
  Path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    if (!TempNameFor(temp, target.c_str())) return Replaced::Failed;
    // 0666 less the umask, as an ordinary create gives a new file.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return old != nullptr && IsPermissionError(errno) ? Replaced::NotAsItWas : Replaced::Failed;
    }
  }
  if (fd < 0) return Replaced::Failed;
  Replaced result = Replaced::Yes;
  if (!WriteAll(fd, bytes)) result = Replaced::Failed;
  if (result == Replaced::Yes && old != nullptr) {
    struct stat mine;
    if (fstat(fd, &mine) != 0) {
      result = Replaced::Failed;
    } else if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
               fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Someone else's file that we may write: replacing it would make it ours.
      result = Replaced::NotAsItWas;
    } else if (fchmod(fd, old->st_mode & 07777) != 0) {
      // After fchown, since a change of owner drops the set-user-ID bit.
      result = Replaced::Failed;
    }
  }
  if (result == Replaced::Yes && fsync(fd) != 0) result = Replaced::Failed;
  if (!CloseChecked(fd) && result == Replaced::Yes) result = Replaced::Failed;
  if (result == Replaced::Yes && std::rename(temp.c_str(), target.c_str()) != 0) {
    // A sticky directory lets only a file's owner replace it.
    result = old != nullptr && IsPermissionError(errno) ? Replaced::NotAsItWas : Replaced::Failed;
  }
  if (result != Replaced::Yes) {
    (void)unlink(temp.c_str());
    return result;
  }
  SyncDirectoryOf(target.c_str());
  return Replaced::Yes;
}

}  // namespace

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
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

bool ReplaceFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  // An empty name names no file; a name ending in '/' names a directory.
  if (name.empty() || name.back() == '/') return false;
  Path target = MakePath(name);
  if (!target.ok || !ResolveLinks(target)) return false;
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  bool saved = false;
  if (!exists) {
    saved = SaveByRename(target, nullptr, bytes) == Replaced::Yes;
  } else {
    // Read-only means no write bit at all, for every user, root too; the
    // access check adds what the system would refuse this user.
    if ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    Replaced replaced = Replaced::NotAsItWas;
    if (regular && st.st_nlink == 1) replaced = SaveByRename(target, &st, bytes);
    // A file this user may write but not replace as it was is written in place.
    saved = replaced == Replaced::Yes ||
            (replaced == Replaced::NotAsItWas && SaveInPlace(target, regular, bytes));
  }
  return saved;
}

}  // namespace keyseq
