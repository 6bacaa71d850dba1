/*
 * Runs a QEMU guest as a child process and collects what it writes to its serial port. The
 * constructor listens on a Unix socket, spawns QEMU, which connects to that socket, and then hands
 * the connection to a reader thread. That thread appends to a buffer guarded by the mutex, and
 * WaitForSerial sleeps on the condition variable until the buffer is long enough. A start that
 * fails after the image is copied leaves its reason in failure_ and no reader thread, so callers
 * look at Failure() before waiting for bytes.
 */
#include "guest_machine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace keyseq::test {
namespace {

// Opening the device for writing tests the user's permission as well as its existence.
bool KvmUsable() {
  const int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

GuestMachine::GuestMachine(const TempDir& dir, const char* image)
    : dir_(dir), accelerator_(KvmUsable() ? "kvm" : "tcg") {
  // The drive is writable, so the guest gets a copy. copy_file throws if the target exists: one
  // directory serves one machine.
  std::filesystem::copy_file(image, dir / "key_echo.img");
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed structure supplies the terminating null, which copy() does not write.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (dir / "serial.sock").copy(address.sun_path, sizeof address.sun_path - 1);
  // This must come before the spawn: QEMU is the client of this socket and ends if nobody listens.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0) {
    failure_ = "cannot listen for the serial port";
    return;
  }
  const std::vector<std::string> argv = {"qemu-system-i386",
                                         "-accel",
                                         accelerator_,
                                         "-machine",
                                         "pc",
                                         "-m",
                                         "16",
                                         "-nodefaults",
                                         "-no-reboot",
                                         "-display",
                                         "none",
                                         "-monitor",
                                         "none",
                                         "-drive",
                                         "format=raw,file=" + (dir / "key_echo.img"),
                                         "-chardev",
                                         "socket,id=serial,path=" + (dir / "serial.sock"),
                                         "-serial",
                                         "chardev:serial",
                                         "-qmp",
                                         "unix:" + QmpSocket() + ",server=on,wait=off",
                                         "-qmp",
                                         "unix:" + ControlSocket() + ",server=on,wait=off"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "qemu.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order, so stderr joins the log opened just above; its text becomes the
  // failure message.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  // posix_spawnp returns the error number itself instead of setting errno.
  const int spawned =
      posix_spawnp(&qemu_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    qemu_ = -1;
    failure_ = std::string("qemu-system-i386: ") + std::strerror(spawned);
    return;
  }
  // QEMU connects to the serial socket as it starts, or ends at once.
  for (int waited = 0; serial_ < 0 && waited < 200; ++waited) {
    // Up to 200 polls of 50 ms give QEMU about 10 seconds.
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) == 1) serial_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int status;
    if (serial_ < 0 && waitpid(qemu_, &status, WNOHANG) == qemu_) {
      // The child has been reaped, so the destructor must not signal its old process id.
      qemu_ = -1;
      failure_ = ReadText(dir / "qemu.log");
      return;
    }
  }
  if (serial_ < 0) {
    failure_ = "QEMU did not open the serial port: " + ReadText(dir / "qemu.log");
    return;
  }
  // Started last: the thread reads serial_ without the lock, so the descriptor must not change
  // until the thread is joined.
  reader_ = std::thread([this] { ReadSerial(); });
}

GuestMachine::~GuestMachine() {
  if (qemu_ > 0) {
    kill(qemu_, SIGKILL);
    waitpid(qemu_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();  // the serial socket ends with QEMU
  if (serial_ >= 0) close(serial_);
  if (listener_ >= 0) close(listener_);
}

std::string GuestMachine::WaitForSerial(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `count` is a total since boot: the 3 bytes of GuestReady and two keys make 9. On a timeout the
  // result is shorter, so callers check its size.
  arrived_.wait_for(lock, timeout, [&] { return serial_bytes_.size() >= count; });
  return serial_bytes_;
}

void GuestMachine::ReadSerial() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(serial_, buffer, sizeof buffer)) > 0) {
    {
      // The lock is released before the notification, so a woken waiter can take it at once.
      const std::lock_guard lock(mutex_);
      serial_bytes_.append(buffer, static_cast<std::size_t>(n));
    }
    arrived_.notify_all();
  }
}

}  // namespace keyseq::test
