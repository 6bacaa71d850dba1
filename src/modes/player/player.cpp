#include "player/player.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "player/guest_keyboard.hpp"
#include "player/key_file_records.hpp"
#include "player/key_strokes.hpp"
#include "player/play_progress.hpp"
#include "player/play_schedule.hpp"
#include "system/messages.hpp"
#include "system/signal_death.hpp"

namespace keyseq {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Once QEMU has sent the chords queued with it, the next look at the guest's
// BIOS buffer waits this much more: QEMU's key queue runs on a timer that may
// fire late, and a queue that keeps growing ends in dropped keys.
constexpr Clock::duration QueueMargin = 5ms;
// How many chords may be queued with QEMU at once where the guest's BIOS
// buffer cannot be seen.
constexpr int UnseenRoom = 8;
// Alt+keypad entry goes past QEMU's key queue, so it waits longer, to be sure
// that no key of the chord before it is still queued.
constexpr Clock::duration UnqueuedMargin = 50ms;
// How often the progress line is brought up to date during a wait, and how
// often a full BIOS buffer is looked at again.
constexpr Clock::duration ProgressPeriod = 100ms;
constexpr Clock::duration BufferPollPeriod = 10ms;
// A guest that has taken no key for this long while its BIOS buffer is full
// is named on standard error.
constexpr std::chrono::milliseconds StallNotice = 10s;
// Records that cannot be typed are named one by one up to this many.
constexpr std::size_t MaxNamedRecords = 20;

// Ctrl+Break's code: the BIOS empties its keyboard buffer before storing it.
constexpr KeyCode CtrlBreak = 0x0000;

// The signal that asked the play to stop, or 0.
volatile sig_atomic_t StopSignal = 0;
// The write end of the stop signals' self-pipe, or -1.
volatile sig_atomic_t StopPipe = -1;

// Async-signal-safe.
extern "C" void RecordStopSignal(int signal) {
  const int savedErrno = errno;
  StopSignal = signal;
  const char byte = 0;
  if (StopPipe >= 0) (void)!write(StopPipe, &byte, 1);  // a full pipe is awake already
  errno = savedErrno;
}

// SIGINT, SIGTERM and SIGHUP stop the play between keys: they make the read
// end of a self-pipe readable, which ends every wait for QEMU (and cut waits
// short: no SA_RESTART); SIGPIPE is ignored, so that a closed socket is an
// error. The previous handlers come back at the end. Throws PlayError.
class StopSignals {
 public:
  StopSignals() {
    StopSignal = 0;
    if (pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      throw PlayError(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    StopPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < Signals.size(); ++i) {
      if (sigaction(Signals[i], &action, &old_[i]) != 0) Fail();
      installed_ = i + 1;
    }
    if (sigaction(SIGPIPE, &ignore, &oldPipe_) != 0) Fail();
    pipeInstalled_ = true;
  }
  ~StopSignals() { Restore(); }
  StopSignals(const StopSignals&) = delete;

  // Readable once a stop signal has come.
  int WakeFd() const { return pipe_[0]; }
  StopSignals& operator=(const StopSignals&) = delete;

  // Ends the program by the signal that stopped the play, as if it had not
  // been caught.
  [[noreturn]] static void EndBySignal() { DieBySignal(StopSignal); }

 private:
  // Putting back a handler that was in place cannot fail.
  void Restore() {
    for (std::size_t i = 0; i < installed_; ++i) (void)sigaction(Signals[i], &old_[i], nullptr);
    if (pipeInstalled_) (void)sigaction(SIGPIPE, &oldPipe_, nullptr);
    StopPipe = -1;
    (void)close(pipe_[0]);
    (void)close(pipe_[1]);
  }
  [[noreturn]] void Fail() {
    const int error = errno;
    Restore();
    throw PlayError(std::string("cannot set up the signal handlers: ") + std::strerror(error));
  }

  static constexpr std::array<int, 3> Signals = {SIGINT, SIGTERM, SIGHUP};
  std::array<int, 2> pipe_{-1, -1};
  std::array<struct sigaction, 3> old_{};
  struct sigaction oldPipe_ {};
  std::size_t installed_ = 0;
  bool pipeInstalled_ = false;
};

// The play stopped at a signal.
struct Stopped {};

// A message on standard error; control characters in it (from a file name or
// from QEMU) are made visible.
void Message(const std::string& text) { ReportMessage("", text); }

std::string RecordNumber(std::size_t index, std::size_t count) {
  return "record " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string Hex(KeyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

KeyCode CodeOf(const KeyRecord& record) {
  return static_cast<KeyCode>(record.Scan << 8 | record.Ascii);
}

// Whether QEMU says that its machine runs.
bool MachineRuns(QmpClient& qmp) {
  const nlohmann::json status = qmp.Execute("query-status");
  return !status.is_object() || status.value("running", true) != false;
}

// One play: the records, how each is typed, and where the play stands.
class Play {
 public:
  Play(const PlaySettings& options, std::span<const KeyRecord> records,
       std::span<const std::optional<KeyStrokes>> strokes)
      : options_(options),
        records_(records),
        strokes_(strokes),
        length_(PlayLength(records, options.speed)) {}

  // Types every record that has strokes. Throws PlayError or Stopped.
  //
  // Chords due while QEMU still sends the keys of those before them are
  // queued behind them: QEMU sends every key of its queue in order, a
  // hold time apart, so they go as fast as QEMU allows and none overtakes
  // another. As many are queued as the guest's BIOS buffer has room for,
  // were the guest to read none of them; then QEMU's queue drains and the
  // buffer is looked at again. Ctrl+Break (which empties the buffer) and
  // Alt+keypad entry (which goes past the queue) wait for QEMU's queue and
  // the buffer to be empty.
  void Run(QmpClient& qmp) {
    start_ = Clock::now();
    Clock::time_point queueEmpty = start_;  // when QEMU will have sent every key
    int room = 0;  // chords that may still be queued before the next look at the buffer
    for (current_ = 0; current_ < records_.size(); ++current_) {
      if (!strokes_[current_]) continue;
      const KeyStrokes& strokes = *strokes_[current_];
      const KeyRecord& record = records_[current_];
      const Clock::time_point due =
          start_ + DueAfterFirst(records_.front().Time, record.Time, options_.speed);
      const bool chord = strokes.kind == KeyStrokes::Kind::Chord;
      const bool ctrlBreak = CodeOf(record) == CtrlBreak;
      if (chord && !ctrlBreak && room > 0 && due <= queueEmpty) {
        WaitUntil(qmp, due, false);
      } else {
        WaitUntil(qmp, std::max(due, queueEmpty + (chord ? QueueMargin : UnqueuedMargin)), false);
        room = WaitForRoom(qmp, ctrlBreak);
      }
      --room;
      try {
        TypeStrokes(qmp, strokes);
      } catch (const QmpInterrupted& error) {
        // Only QEMU's answer was still to come: it has the command whole and
        // types the record.
        if (StopSignal == 0) throw;
        if (error.CommandSent()) ++current_;
        throw Stopped{};
      }
      // QEMU stopped the machine before it ran the command: the machine
      // dropped the keys it was to get at once, and gets the others later.
      if (qmp.MachineStopped()) FailStopped(true);
      lastTyped_ = current_;
      queueEmpty = std::max(queueEmpty, Clock::now()) + SendingTime(strokes);
      ShowProgress(false);
    }
    // QEMU has sent the last keys before the play ends, and the machine ran
    // all the while (its status is asked too, should an event have gone
    // astray).
    WaitUntil(qmp, queueEmpty + QueueMargin, false);
    if (!MachineRuns(qmp)) FailStopped(false);
    progress_.Clear();
  }

  // The record being typed, counted from 0; the record count once all are.
  std::size_t Current() const { return current_; }
  ProgressDisplay& Progress() { return progress_; }

 private:
  // Waits until `deadline`, keeping the progress line up to date. Throws
  // Stopped at a stop signal and PlayError once the machine has stopped.
  void WaitUntil(QmpClient& qmp, Clock::time_point deadline, bool waitingForGuest) {
    for (;;) {
      if (StopSignal != 0) throw Stopped{};
      if (qmp.MachineStopped()) FailStopped(false);
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        // A STOP that has come since the last message read ends the play too.
        qmp.DropArrived();
        if (qmp.MachineStopped()) FailStopped(false);
        return;
      }
      ShowProgress(waitingForGuest);
      qmp.WaitUntil(std::min(deadline, now + ProgressPeriod));  // a signal cuts it short
    }
  }

  // Waits while the guest's BIOS keyboard buffer has no room for one more key
  // (one slot is kept for a key still on its way), or, before Ctrl+Break,
  // while it holds any key, since the BIOS would drop them; returns how many
  // keys it has room for (1 before Ctrl+Break). Names a guest that takes no
  // key for StallNotice, and fails once it has taken none for the play's
  // timeout.
  int WaitForRoom(QmpClient& qmp, bool needEmpty) {
    Clock::time_point taken = Clock::now();  // when the guest was last seen to take a key
    int waiting = -1;
    bool named = false;
    while (watchBuffer_) {
      const BiosKeyBuffer buffer = ReadBiosKeyBuffer(qmp);
      if (buffer.state == BiosKeyBuffer::State::NoMonitor) watchBuffer_ = false;
      if (buffer.state != BiosKeyBuffer::State::Known) return needEmpty ? 1 : UnseenRoom;
      const int room = needEmpty ? (buffer.waiting == 0 ? 1 : 0)
                                 : std::max(buffer.capacity - 1 - buffer.waiting, 0);
      if (room > 0) return room;
      const Clock::time_point now = Clock::now();
      // Only the guest takes keys out; none go in meanwhile but those QEMU still had.
      if (buffer.waiting < waiting) taken = now;
      waiting = buffer.waiting;
      if (!named && now - taken >= StallNotice) {
        named = true;
        progress_.Message(
            RecordNumber(current_, records_.size()) + ": the machine has taken no key for " +
            SecondsText(StallNotice) + "; waiting for it" +
            (options_.timeout == Clock::duration::zero() ? " (--timeout SECONDS ends the wait)"
                                                         : ""));
      }
      if (options_.timeout != Clock::duration::zero() && now - taken >= options_.timeout) {
        throw PlayError("the machine has taken no key for " + SecondsText(options_.timeout));
      }
      WaitUntil(qmp, now + BufferPollPeriod, true);
    }
    return needEmpty ? 1 : UnseenRoom;
  }

  // Fails the play for a stopped machine, naming the last record typed;
  // `typing`: the machine stopped as the current record was typed.
  [[noreturn]] void FailStopped(bool typing) const {
    std::string text = typing ? "the virtual machine stopped as this record was typed: its keys "
                                "may be lost or come in part when it runs again; "
                              : "the virtual machine stopped; ";
    text += lastTyped_ ? std::string(typing ? "the last record typed whole was "
                                            : "the last record typed was ") +
                             std::to_string(*lastTyped_ + 1)
                       : std::string("no record was typed");
    throw PlayError(text);
  }

  void ShowProgress(bool waitingForGuest) {
    const std::size_t shown = std::min(current_, records_.size() - 1);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    progress_.Show(ProgressLine(shown + 1, records_.size(), records_[shown], elapsed, length_,
                                waitingForGuest));
  }

  const PlaySettings& options_;
  std::span<const KeyRecord> records_;
  std::span<const std::optional<KeyStrokes>> strokes_;
  std::chrono::microseconds length_;
  ProgressDisplay progress_;
  Clock::time_point start_;
  std::size_t current_ = 0;
  std::optional<std::size_t> lastTyped_;  // the last record typed, counted from 0
  bool watchBuffer_ = true;
};

// Names the records that no key gives (the first MaxNamedRecords of them);
// returns how many there are.
std::size_t ReportUntypeable(std::span<const KeyRecord> records,
                             std::span<const std::optional<KeyStrokes>> strokes, bool strict) {
  std::size_t untypeable = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (strokes[i]) continue;
    if (++untypeable <= MaxNamedRecords) {
      Message(RecordNumber(i, records.size()) + ": no key gives the code " +
              Hex(CodeOf(records[i])) + (strict ? "" : "; skipped"));
    }
  }
  if (untypeable > MaxNamedRecords) {
    Message("and " + std::to_string(untypeable - MaxNamedRecords) + " more records" +
            (strict ? " that no key gives" : " skipped"));
  }
  return untypeable;
}

// Ends the play that a signal stopped (`play` is empty when it came before
// the first record's turn) by that signal.
[[noreturn]] void EndStopped(std::optional<Play>& play, std::size_t count) {
  if (!play) {
    Message("stopped before any key was typed");
  } else {
    // Written if the terminal takes it now: the signal does not wait.
    play->Progress().Message(play->Current() < count
                                 ? "stopped at " + RecordNumber(play->Current(), count)
                                 : std::string("stopped after the last record"));
  }
  StopSignals::EndBySignal();
}

// Says why the play failed, naming the record where it was; returns the exit
// status.
int Failed(std::optional<Play>& play, std::size_t count, const PlayError& error) {
  if (!play) {
    Message(error.what());
    return 1;
  }
  const std::size_t current = play->Current();
  play->Progress().Message(
      (current < count ? RecordNumber(current, count) : std::string("after the last record")) +
      ": " + error.what());
  play->Progress().Drain();
  return 1;
}

}  // namespace

int PlayKeyFile(const PlaySettings& options) {
  const std::optional<std::span<const KeyRecord>> read = ReadRecordsToPlay(options.file);
  if (!read) return 1;
  const std::span<const KeyRecord> records = *read;
  std::vector<std::optional<KeyStrokes>> strokes(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    strokes[i] = StrokesFor(CodeOf(records[i]), options.numLock);
  }
  const std::size_t untypeable = ReportUntypeable(records, strokes, options.strict);
  if (options.strict && untypeable != 0) {
    Message("nothing typed: " + std::to_string(untypeable) + " of " +
            std::to_string(records.size()) + " records cannot be typed");
    return 1;
  }
  if (untypeable == records.size()) return 0;  // nothing to type

  std::optional<Play> play;
  try {
    const StopSignals stopSignals;
    QmpClient qmp(options.socket, options.timeouts, stopSignals.WakeFd());
    // A stopped machine takes no keys: QEMU drops them.
    if (!MachineRuns(qmp)) {
      Message("the virtual machine is not running; nothing typed");
      return 1;
    }
    play.emplace(options, records, strokes);
    play->Run(qmp);
  } catch (const Stopped&) {
    EndStopped(play, records.size());
  } catch (const QmpInterrupted& error) {
    // A stop signal, the one signal caught here, cut a wait for QEMU short.
    if (StopSignal != 0) EndStopped(play, records.size());
    return Failed(play, records.size(), error);
  } catch (const PlayError& error) {
    return Failed(play, records.size(), error);
  } catch (const nlohmann::json::exception&) {
    if (!play) {
      Message("what QEMU sent is not QMP");
      return 1;
    }
    play->Progress().Message("what QEMU sent is not QMP");
    play->Progress().Drain();
    return 1;
  }
  return 0;
}

}  // namespace keyseq
