// The one owner of the program's terminal, for every mode that talks to one:
// it takes the terminal (raw input, bracketed paste, the key protocol
// handshake, and for a full-screen mode the alternate screen), waits for and
// decodes input with the Esc timeout, answers the terminal's replies to the
// start-up queries, acts on signals (resizing, suspending and continuing,
// ending), and gives the terminal back on every way out with every mode's
// undo. It reports what happened and leaves its owner to draw: it never calls
// up into a mode.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/key_decoder.hpp"
#include "console/key_protocol.hpp"

namespace keyseq {

struct SessionOptions {
  // What the terminal shows, for the refusal of a terminal that can only
  // print lines: "the editor".
  const char* shows = "";
  // The alternate screen, the cursor hidden and the colours reset on the way
  // out (the editor); else the lines go to the normal screen (the key check).
  bool fullScreen = true;
  // The decoder hands out the bytes it drops too (see KeyDecoder::ReportDropped).
  bool reportDropped = false;
};

// What the session reports.
struct SessionEvent {
  enum class Kind : std::uint8_t {
    Input,      // `input`: a key, a dropped byte or a reply (the session has acted on it)
    Resized,    // the terminal's size changed (see Cols, Rows)
    Continued,  // a SIGCONT found the terminal still taken: something may have written on it
    Retaken,    // given back for a stop and taken afresh: modes and handshake are new,
                // what the terminal shows is unknown and its size read again
  };
  Kind kind = Kind::Input;
  DecodedInput input{};
};

class TerminalSession {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TerminalSession(SessionOptions options);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes the terminal on standard input and output, with the program's own
  // description of it for output (see OpenTerminalOutput), and sends the
  // start-up queries; their replies come later, as input. Keys typed before
  // are discarded. Returns false with the reason on standard error, the
  // terminal untouched or given back, when it cannot be taken or cannot show
  // what the mode shows (TERM=dumb). Call once.
  bool Start();

  // The next event. When none is pending, waits for one until `until` (the
  // Esc timeout and the signals keep acting meanwhile); nullopt when it passed.
  // Pass Now to look without waiting (after a burst of input, what more came
  // meanwhile is read first), Forever to wait without limit.
  // A SIGTERM or SIGHUP, or a terminal that is gone, ends the program here
  // (see SetTerminationHook).
  static constexpr Clock::time_point Now = Clock::time_point::min();
  static constexpr Clock::time_point Forever = Clock::time_point::max();
  std::optional<SessionEvent> Next(Clock::time_point until);

  // Writes `bytes` to the terminal. Returns false when a signal to end or stop
  // cut the write short: the rest is lost and the next Next acts on the
  // signal. A terminal that cannot be written is lost: the program ends as by
  // SIGHUP. Pre: the terminal is taken.
  bool Write(std::string_view bytes);

  // Whether every reply to the start-up queries that can still come has come.
  bool Settled() const { return handshake_.Settled(); }
  const KeyProtocolHandshake& Handshake() const { return handshake_; }
  // The bytes of the input handed out last.
  std::span<const std::uint8_t> LastBytes() const { return decoder_.LastBytes(); }
  KeyProtocol Protocol() const { return decoder_.Protocol(); }
  // When the bytes of the key handed out last were read: the decoder is
  // drained before every read, so the key came with the last one.
  Clock::time_point LastReadTime() const { return lastRead_; }
  // The bracketed paste the key handed out last came in (see KeyDecoder).
  std::uint32_t PasteOfLast() const { return decoder_.PasteOfLast(); }

  // The terminal's size, 0 when unknown.
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }

  // Gives the terminal back for the program's way out: once the replies still
  // outstanding are in (a tenth of a second at most; what comes meanwhile is
  // swallowed, so that a late reply does not reach the shell), and from then
  // on the terminal's signal keys, live again, can no longer end or stop the
  // program, so that it ends as it meant to. Idempotent. Returns false with
  // errno set when a step failed.
  bool End();

 private:
  [[nodiscard]] bool Take(bool atStart);
  bool CannotTake(const char* what);
  void AwaitAnswers();
  std::optional<SessionEvent> HandleSignals();
  bool Suspend();
  [[noreturn]] void Terminate(int signal);
  [[noreturn]] void TerminalLost();
  bool Poll(int timeoutMs);
  void QuerySize();

  SessionOptions options_;
  KeyDecoder decoder_;
  KeyProtocolHandshake handshake_;
  bool linuxConsole_ = false;
  // The program's own description of the terminal, for its output; -1 when
  // there is none and standard output's serves (see OpenTerminalOutput).
  int outputFd_ = -1;
  bool started_ = false;  // the terminal was taken once, at start-up
  int cols_ = 0;
  int rows_ = 0;
  // Of the last Feed or Elapse, and of the last Feed. Neither is read before
  // the first Feed: until then the decoder waits for no time and hands out no
  // key. Not the clock's time at the start, which the start-up need not read.
  Clock::time_point lastInput_{};
  Clock::time_point lastRead_{};
  // Input of at least this many bytes in one read is a burst (see Next): a
  // typed key, even in the kitty protocol, takes fewer.
  static constexpr std::size_t BurstBytes = 64;
  std::size_t lastReadSize_ = 0;  // the bytes of the last read of input
  // Not value-initialized: zeroing it would touch all its pages at start-up,
  // while read() only touches what it fills.
  std::array<std::uint8_t, 64 * 1024> input_;
};

// Called when SIGTERM or SIGHUP arrived (or the terminal went away, reported
// as SIGHUP), after the terminal has been given back and before the program
// ends by that signal: the place for an emergency save. The terminal may be
// one that reads nothing: what the hook writes to it is dropped rather than
// waited for. The hook must not read keys. Default: none.
void SetTerminationHook(void (*hook)(int signal));

}  // namespace keyseq
