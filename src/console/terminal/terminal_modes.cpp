#include "console/terminal_modes.hpp"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace keyseq::terminal_modes {
namespace {

// Sets the terminal's settings, discarding unread input when `discard`,
// retrying when a signal interrupts. Async-signal-safe.
bool SetSettings(int fd, const termios& settings, bool discard) {
  int result;
  do {
    result = tcsetattr(fd, discard ? TCSAFLUSH : TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// One registered undo: escape bytes to write, or (bytes empty) the saved
// terminal settings to put back.
struct Undo {
  std::string_view bytes;
};

constexpr int MaxUndos = 16;

int InputFd = -1;
int OutputFd = -1;
termios Saved{};
termios Raw{};  // the settings as TakeRaw left them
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

// Set by InterruptOutput: writes that would wait give up.
std::atomic<bool> OutputInterrupted{false};

// Called before a write of the main flow waits for the terminal (see
// SetBeforeWaiting).
void (*BeforeWaiting)() = nullptr;

// While a batch is open, Change and Send gather their bytes here and
// EndBatch writes them in one go (see BeginBatch).
std::array<char, 512> BatchBytes{};
std::size_t BatchLength = 0;
bool Batching = false;

// How long a program that ends by a signal waits for its terminal to take the
// undo bytes.
constexpr int EndWaitMilliseconds = 1000;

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

// The time `milliseconds` from now. Async-signal-safe.
timespec After(int milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  now.tv_sec += milliseconds / 1000;
  now.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
  if (now.tv_nsec >= 1'000'000'000) {
    now.tv_sec += 1;
    now.tv_nsec -= 1'000'000'000;
  }
  return now;
}

// The milliseconds left until `deadline`, rounded up; 0 once it has passed.
// Async-signal-safe.
int MillisecondsUntil(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                         (deadline.tv_nsec - now.tv_nsec + 999'999) / 1'000'000;
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of `bytes` to `fd`. When the descriptor is non-blocking and takes
// nothing more for now: with a `deadline`, waits for it until then (and fails
// with ETIMEDOUT after); without one, waits for it, or gives up with EINTR
// while output is interrupted. A write to a blocking descriptor gives up when
// a signal that interrupts output cuts it short. Async-signal-safe.
bool Write(int fd, std::string_view bytes, const timespec* deadline) {
  const auto GiveUp = [&] { return deadline == nullptr && OutputInterrupted.load(); };
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      // Cut short by a signal, perhaps: the rest would wait.
      if (!bytes.empty() && GiveUp()) {
        errno = EINTR;
        return false;
      }
      continue;
    }
    if (errno == EINTR) {
      if (GiveUp()) return false;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int timeout;
    if (deadline != nullptr) {
      timeout = MillisecondsUntil(*deadline);
      if (timeout == 0) {
        errno = ETIMEDOUT;
        return false;
      }
    } else {
      if (GiveUp()) {
        errno = EINTR;
        return false;
      }
      // Not for ever: output interrupted just before the poll is seen at the
      // next look.
      timeout = 100;
      if (BeforeWaiting != nullptr) BeforeWaiting();
    }
    pollfd out{fd, POLLOUT, 0};
    if (poll(&out, 1, timeout) < 0 && errno != EINTR) return false;
  }
  return true;
}

// Writes to the terminal, giving up while output is interrupted (see Write).
bool WriteToTerminal(std::string_view bytes) { return Write(OutputFd, bytes, nullptr); }

// Runs every registered undo in reverse order, the saved settings last, each
// write waiting at most until `deadline` when there is one.
bool RunUndos(const timespec* deadline) {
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
      stepOk = SetSettings(InputFd, Saved, true);
    } else {
      stepOk = Write(OutputFd, undo.bytes, deadline);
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

}  // namespace

void SetBeforeWaiting(void (*hook)()) { BeforeWaiting = hook; }

void InterruptOutput() { OutputInterrupted.store(true); }

void ResumeOutput() { OutputInterrupted.store(false); }

bool TakeRaw(int inputFd, int outputFd, Input input, const termios& saved) {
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
  // tcsetattr succeeds when any of the changes took: check the ones that matter.
  const bool set = SetSettings(inputFd, raw, input == Input::Discard);
  termios now{};
  if (set && tcgetattr(inputFd, &now) == 0 && (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 &&
      (now.c_iflag & (ICRNL | IXON)) == 0) {
    Raw = now;
    return true;
  }
  const int error = set ? EINVAL : errno;
  tcsetattr(inputFd, TCSAFLUSH, &saved);  // best effort: the failure is reported below
  UndoCount = 0;
  PublishCrashBytes();
  errno = error;
  return false;
}

// Writes `bytes`, or adds them to the open batch while they fit in it.
bool WriteOrGather(std::string_view bytes) {
  if (Batching && bytes.size() <= BatchBytes.size() - BatchLength) {
    std::copy(bytes.begin(), bytes.end(),
              BatchBytes.begin() + static_cast<std::ptrdiff_t>(BatchLength));
    BatchLength += bytes.size();
    return true;
  }
  return EndBatch() && WriteToTerminal(bytes);
}

bool Change(std::string_view enable, std::string_view undo) {
  Register(undo);
  return WriteOrGather(enable);
}

bool Send(std::string_view bytes) { return WriteOrGather(bytes); }

void BeginBatch() { Batching = true; }

bool EndBatch() {
  const std::string_view gathered(BatchBytes.data(), BatchLength);
  BatchLength = 0;
  Batching = false;
  return gathered.empty() || WriteToTerminal(gathered);
}

bool GiveBack() { return RunUndos(nullptr); }

bool GiveBackAtEnd() {
  InterruptOutput();
  const timespec deadline = After(EndWaitMilliseconds);
  return RunUndos(&deadline);
}

bool Taken() { return UndoCount > 0; }

bool SettingsChanged() {
  termios now{};
  return tcgetattr(InputFd, &now) != 0 || !SameSettings(now, Raw);
}

void RestoreInSignalHandler() {
  const int savedErrno = errno;
  const int active = CrashActive.load();
  const timespec deadline = After(EndWaitMilliseconds);
  Write(OutputFd, std::string_view(CrashBytes[active].data(), CrashLength[active]), &deadline);
  if (CrashTermios.load()) tcsetattr(InputFd, TCSAFLUSH, &Saved);
  errno = savedErrno;
}

}  // namespace keyseq::terminal_modes
