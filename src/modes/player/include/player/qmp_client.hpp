// A client of QEMU's machine protocol (QMP) on a Unix socket: JSON objects, one
// a line; the server greets first, every command gets one reply, and
// asynchronous events may come between them at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keyseq {

// How the player writes a duration: "0.2 s", "10 s".
std::string SecondsText(std::chrono::milliseconds duration);

// A failure that ends playing; its text is the message for the user.
class PlayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// QEMU answered a command with an error.
class QmpErrorReply : public PlayError {
 public:
  QmpErrorReply(const std::string& message, std::string errorClass)
      : PlayError(message), errorClass_(std::move(errorClass)) {}
  const std::string& ErrorClass() const { return errorClass_; }

 private:
  std::string errorClass_;
};

// A signal cut short a wait for QEMU (a handler installed without SA_RESTART,
// or the wake descriptor): the caller acts on the signal.
class QmpInterrupted : public PlayError {
 public:
  explicit QmpInterrupted(bool commandSent = false)
      : PlayError("a signal came while waiting for QEMU"), commandSent_(commandSent) {}
  // QEMU has the command whole: only its answer was still to come.
  bool CommandSent() const { return commandSent_; }

 private:
  bool commandSent_;
};

struct QmpTimeouts {
  std::chrono::milliseconds greeting{5000};  // from connecting to the greeting
  std::chrono::milliseconds reply{10000};    // from a command to its reply, sending included
};

class QmpClient {
 public:
  // Connects to the QMP socket at `path`, reads QEMU's greeting and leaves the
  // capabilities negotiation mode. Throws PlayError when there is no socket, the
  // peer does not speak QMP, or it does not greet in time (a QMP socket serves
  // one client at a time: a second one waits for the first to leave), and
  // QmpInterrupted when a signal comes while it waits. Every wait of the
  // client, for sending as for reading, also ends as at a signal once
  // `wakeFd` (when not -1: the read end of a signal's self-pipe) is readable,
  // and at its deadline however fast messages come.
  explicit QmpClient(const std::string& path, QmpTimeouts timeouts = {}, int wakeFd = -1);
  ~QmpClient();
  QmpClient(const QmpClient&) = delete;
  QmpClient& operator=(const QmpClient&) = delete;

  // Runs `command` with `arguments` (an object, or null for none) and returns
  // the reply's "return" value, dropping the events that come first. Throws
  // QmpErrorReply for an error reply, QmpInterrupted when a signal comes before
  // the reply, PlayError when the connection ends, the reply does not come in
  // time or what comes is not QMP.
  nlohmann::json Execute(std::string_view command, const nlohmann::json& arguments = nullptr);

  // Waits until `deadline`, dropping the events that arrive. Returns false
  // when a signal cuts the wait short; throws PlayError when the connection
  // ends or what comes is not QMP.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  // Drops the messages that have already come (at most a wake-up's worth),
  // without waiting, so that a STOP among them is seen.
  void DropArrived();

  // Whether QEMU has reported its machine stopped (a STOP event) since the
  // connection was made. Events come in order with the replies: a STOP seen
  // when a command's reply comes was sent before QEMU ran the command.
  bool MachineStopped() const { return machineStopped_; }

 private:
  enum class Next : std::uint8_t { Message, TimedOut, Interrupted };
  // Reads the next message into `message`, unless `deadline` passes first or
  // a signal arrives.
  Next NextMessage(nlohmann::json& message, std::chrono::steady_clock::time_point deadline);
  // Reads what has come, at most ReadBytes, without waiting; false at the
  // connection's end with nothing read.
  bool ReadArrived();
  // Takes a whole message already read into `message`, if there is one.
  bool TakeMessage(nlohmann::json& message);
  // Sends `bytes` whole, unless `deadline` passes (throws PlayError naming
  // `command`) or a signal comes (QmpInterrupted) first.
  void Send(std::string_view bytes, std::string_view command,
            std::chrono::steady_clock::time_point deadline);
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT).
  Next WaitReady(short events, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  int wakeFd_ = -1;
  std::string input_;      // bytes read, from `taken_` on not yet taken as messages
  std::size_t taken_ = 0;  // bytes at the start of `input_` already taken
  bool machineStopped_ = false;
  std::uint64_t nextId_ = 1;
  QmpTimeouts timeouts_;
};

}  // namespace keyseq
