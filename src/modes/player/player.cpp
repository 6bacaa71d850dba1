#include "player/player.hpp"

#include <signal.h>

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

// Once QEMU has sent a chord's keys, the next record waits this much more:
// QEMU's key queue runs on a timer that may fire late, and a queue that keeps
// growing ends in dropped keys.
constexpr Clock::duration QueueMargin = 5ms;
// Alt+keypad entry goes past QEMU's key queue, so it waits longer, to be sure
// that no key of the chord before it is still queued.
constexpr Clock::duration UnqueuedMargin = 50ms;
// How often the progress line is brought up to date during a wait, and how
// often a full BIOS buffer is looked at again.
constexpr Clock::duration ProgressPeriod = 100ms;
constexpr Clock::duration BufferPollPeriod = 10ms;
// Records that cannot be typed are named one by one up to this many.
constexpr std::size_t MaxNamedRecords = 20;

// Ctrl+Break's code: the BIOS empties its keyboard buffer before storing it.
constexpr KeyCode CtrlBreak = 0x0000;

// The signal that asked the play to stop, or 0.
volatile sig_atomic_t StopSignal = 0;

extern "C" void RecordStopSignal(int signal) { StopSignal = signal; }  // Async-signal-safe.

// SIGINT, SIGTERM and SIGHUP stop the play between keys (they cut waits short:
// no SA_RESTART); SIGPIPE is ignored, so that a closed socket is an error.
// The previous handlers come back at the end. Throws PlayError.
class StopSignals {
 public:
  StopSignals() {
    StopSignal = 0;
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
  StopSignals& operator=(const StopSignals&) = delete;

  // Ends the program by the signal that stopped the play, as if it had not
  // been caught.
  [[noreturn]] static void EndBySignal() { DieBySignal(StopSignal); }

 private:
  // Putting back a handler that was in place cannot fail.
  void Restore() {
    for (std::size_t i = 0; i < installed_; ++i) (void)sigaction(Signals[i], &old_[i], nullptr);
    if (pipeInstalled_) (void)sigaction(SIGPIPE, &oldPipe_, nullptr);
  }
  [[noreturn]] void Fail() {
    const int error = errno;
    Restore();
    throw PlayError(std::string("cannot set up the signal handlers: ") + std::strerror(error));
  }

  static constexpr const std::array<int, 3>& Signals = StopSignalNumbers;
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
  void Run(QmpClient& qmp) {
    start_ = Clock::now();
    Clock::time_point queueEmpty = start_;  // when QEMU will have sent every key
    for (current_ = 0; current_ < records_.size(); ++current_) {
      if (!strokes_[current_]) continue;
      const KeyStrokes& strokes = *strokes_[current_];
      const KeyRecord& record = records_[current_];
      const Clock::time_point due =
          start_ + DueAfterFirst(records_.front().Time, record.Time, options_.speed);
      const bool queued = strokes.kind == KeyStrokes::Kind::Chord;
      WaitUntil(qmp, std::max(due, queueEmpty + (queued ? QueueMargin : UnqueuedMargin)), false);
      WaitForRoom(qmp, CodeOf(record) == CtrlBreak);
      try {
        TypeStrokes(qmp, strokes);
      } catch (const QmpInterrupted&) {
        // Only QEMU's answer was still to come: it has the command whole and
        // types the record.
        if (StopSignal == 0) throw;
        ++current_;
        throw Stopped{};
      }
      queueEmpty = Clock::now() + SendingTime(strokes);
      ShowProgress(false);
    }
    // QEMU has sent the last keys before the play ends (unless a signal comes).
    qmp.WaitUntil(queueEmpty + QueueMargin);
    progress_.Clear();
  }

  // The record being typed, counted from 0; the record count once all are.
  std::size_t Current() const { return current_; }
  ProgressDisplay& Progress() { return progress_; }

 private:
  // Waits until `deadline`, keeping the progress line up to date.
  void WaitUntil(QmpClient& qmp, Clock::time_point deadline, bool waitingForGuest) {
    for (;;) {
      if (StopSignal != 0) throw Stopped{};
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return;
      ShowProgress(waitingForGuest);
      qmp.WaitUntil(std::min(deadline, now + ProgressPeriod));  // a signal cuts it short
    }
  }

  // Waits while the guest's BIOS keyboard buffer has no room for one more key
  // (one slot is kept for a key still on its way), or, before Ctrl+Break,
  // while it holds any key, since the BIOS would drop them.
  void WaitForRoom(QmpClient& qmp, bool needEmpty) {
    while (watchBuffer_) {
      const BiosKeyBuffer buffer = ReadBiosKeyBuffer(qmp);
      if (buffer.state == BiosKeyBuffer::State::NoMonitor) watchBuffer_ = false;
      if (buffer.state != BiosKeyBuffer::State::Known) return;
      const int room = needEmpty ? 0 : std::max(buffer.capacity - 2, 0);
      if (buffer.waiting <= room) return;
      WaitUntil(qmp, Clock::now() + BufferPollPeriod, true);
    }
  }

  void ShowProgress(bool waitingForGuest) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    progress_.Show(ProgressLine(current_ + 1, records_.size(), records_[current_], elapsed, length_,
                                waitingForGuest));
  }

  const PlaySettings& options_;
  std::span<const KeyRecord> records_;
  std::span<const std::optional<KeyStrokes>> strokes_;
  std::chrono::microseconds length_;
  ProgressDisplay progress_;
  Clock::time_point start_;
  std::size_t current_ = 0;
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
    play->Progress().Clear();
    Message(play->Current() < count ? "stopped at " + RecordNumber(play->Current(), count)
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
  play->Progress().Clear();
  const std::size_t current = play->Current();
  Message((current < count ? RecordNumber(current, count) : std::string("after the last record")) +
          ": " + error.what());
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
    QmpClient qmp(options.socket, options.timeouts, &StopSignal);
    const nlohmann::json status = qmp.Execute("query-status");
    // A stopped machine takes no keys: QEMU would queue them and then drop them.
    if (status.is_object() && status.value("running", true) == false) {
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
    if (play) play->Progress().Clear();
    Message("what QEMU sent is not QMP");
    return 1;
  }
  return 0;
}

}  // namespace keyseq
