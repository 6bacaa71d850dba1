/*
 * Creates the target file exclusively, copies the embedded program into it and confirms on
 * standard output, each failing step giving one message and status 1.
 */
#include "dos_player/dos_player.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "dos_player_bytes.hpp"
#include "system/file_descriptor.hpp"
#include "system/file_replace.hpp"
#include "system/messages.hpp"

namespace keyseq {

int WriteDosPlayer(std::string_view directory) {
  std::string path(directory);
  // An empty directory adds no slash, which would name the root; "out" and "out/" both give
  // "out/KSPLAY.COM".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(DosPlayerName);
  // O_EXCL: a new file only; a symbolic link at the name is not followed.
  FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
  if (!file.IsOpen()) {
    ReportMessage("cannot create ", path, "", errno);
    return 1;
  }
  const std::span<const std::uint8_t> bytes(DosPlayerBytes, DosPlayerSize);
  if (!WriteAll(file.Get(), bytes) || !file.Close()) {
    // Kept before unlink, which may overwrite errno. The exclusive open proved the file new, so no
    // earlier file is removed.
    const int error = errno;
    (void)unlink(path.c_str());
    ReportMessage("cannot write ", path, "", error);
    return 1;
  }
  const std::string done = "Wrote " + std::string(Visible(path).View()) + " (" +
                           std::to_string(DosPlayerSize) + " bytes)\n";
  // A failure here returns 1 but leaves the finished file in place.
  if (!WriteAll(STDOUT_FILENO, std::string_view(done))) {
    ReportMessage("cannot write to standard output", {}, {}, errno);
    return 1;
  }
  return 0;
}

}  // namespace keyseq
