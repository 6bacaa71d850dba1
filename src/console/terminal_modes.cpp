#include "console/terminal_modes.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace keyseq::terminal_modes {
namespace {

// One registered undo: escape bytes to write, or (bytes empty) the saved
// terminal settings to put back.
struct Undo {
  std::string_view bytes;
};

constexpr int MaxUndos = 16;

int InputFd = -1;
int OutputFd = -1;
termios Saved{};
std::array<Undo, MaxUndos> Undos{};
int UndoCount = 0;

// The undo bytes in reverse order, for signal handlers. Two buffers: the main
// flow fills the one not in use and then publishes it, so that a handler
// interrupting an update still finds a complete sequence.
constexpr std::size_t CrashBytesCapacity = 256;
std::array<std::array<char, CrashBytesCapacity>, 2> CrashBytes{};
std::array<std::size_t, 2> CrashLength{};
std::atomic<int> CrashActive{0};
// Whether the handler should put back Saved at all.
std::atomic<bool> CrashTermios{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Cancels an escape sequence that the interrupted main flow may have left half
// written, so that the restore sequence that follows is read as it stands.
constexpr std::string_view CancelSequence = "\x18";  // CAN

void PublishCrashBytes() {
  const int next = 1 - CrashActive.load();
  std::size_t length = 0;
  auto append = [&](std::string_view bytes) {
    if (bytes.empty() || length + bytes.size() > CrashBytesCapacity) return;  // the undos are short
    std::memcpy(CrashBytes[next].data() + length, bytes.data(), bytes.size());
    length += bytes.size();
  };
  if (UndoCount > 0) append(CancelSequence);
  for (int i = UndoCount - 1; i >= 0; --i) append(Undos[i].bytes);
  CrashLength[next] = length;
  CrashActive.store(next);
  CrashTermios.store(UndoCount > 0);
}

void Register(std::string_view undo) {
  if (UndoCount < MaxUndos) Undos[UndoCount++] = Undo{undo};
  PublishCrashBytes();
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool TakeRaw(int inputFd, int outputFd) {
  termios saved{};
  if (tcgetattr(inputFd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads happen only after poll reports input, and then return what is there.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  InputFd = inputFd;
  OutputFd = outputFd;
  Saved = saved;
  UndoCount = 0;
  Register({});  // the saved settings go back last
  int result;
  do {
    result = tcsetattr(inputFd, TCSAFLUSH, &raw);
  } while (result != 0 && errno == EINTR);
  // tcsetattr succeeds when any of the changes took: check the ones that matter.
  termios now{};
  if (result == 0 && tcgetattr(inputFd, &now) == 0 && (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 &&
      (now.c_iflag & (ICRNL | IXON)) == 0) {
    return true;
  }
  const int error = result == 0 ? EINVAL : errno;
  tcsetattr(inputFd, TCSAFLUSH, &saved);  // best effort: the failure is reported below
  UndoCount = 0;
  PublishCrashBytes();
  errno = error;
  return false;
}

bool Change(std::string_view enable, std::string_view undo) {
  Register(undo);
  return WriteAll(OutputFd, enable);
}

bool Send(std::string_view bytes) { return WriteAll(OutputFd, bytes); }

bool GiveBack() {
  bool ok = true;
  int error = 0;
  // A step leaves the signal handlers' copy only once it has run, so that a
  // handler interrupting it still finds it there. Running a step again is
  // harmless: each undo sets a state (bracketed paste off, the cursor shown,
  // the saved settings), and the kitty flags are popped from the alternate
  // screen's own stack, which holds nothing but the flags this program pushed.
  while (UndoCount > 0) {
    const Undo undo = Undos[UndoCount - 1];
    bool stepOk;
    if (undo.bytes.empty()) {
      // TCSAFLUSH: keys typed but not read do not spill into the shell.
      stepOk = tcsetattr(InputFd, TCSAFLUSH, &Saved) == 0;
    } else {
      stepOk = WriteAll(OutputFd, undo.bytes);
    }
    if (!stepOk && ok) {
      ok = false;
      error = errno;
    }
    --UndoCount;
    PublishCrashBytes();
  }
  if (!ok) errno = error;
  return ok;
}

bool Taken() { return UndoCount > 0; }

void RestoreInSignalHandler() {
  const int savedErrno = errno;
  const int active = CrashActive.load();
  WriteAll(OutputFd, std::string_view(CrashBytes[active].data(), CrashLength[active]));
  if (CrashTermios.load()) tcsetattr(InputFd, TCSAFLUSH, &Saved);
  errno = savedErrno;
}

}  // namespace keyseq::terminal_modes
