// A client of QEMU's machine protocol (QMP) on a Unix socket: JSON objects, one
// a line; the server greets first, every command gets one reply, and
// asynchronous events may come between them at any time.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keyseq {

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

// A signal cut short a wait for QEMU (only a handler installed without
// SA_RESTART makes one): the caller acts on the signal.
class QmpInterrupted : public PlayError {
 public:
  QmpInterrupted() : PlayError("a signal came while waiting for QEMU") {}
};

// The signals that stop a play; a wait for QEMU lets them in.
inline constexpr std::array<int, 3> StopSignalNumbers = {SIGINT, SIGTERM, SIGHUP};

struct QmpTimeouts {
  std::chrono::milliseconds greeting{5000};  // from connecting to the greeting
  std::chrono::milliseconds reply{10000};    // from a command to its reply
};

class QmpClient {
 public:
  // Connects to the QMP socket at `path`, reads QEMU's greeting and leaves the
  // capabilities negotiation mode. Throws PlayError when there is no socket, the
  // peer does not speak QMP, or it does not greet in time (a QMP socket serves
  // one client at a time: a second one waits for the first to leave), and
  // QmpInterrupted when a signal comes while it waits. `stop`, when given, is
  // the flag a stop signal's handler sets: a wait that starts with it set, or
  // in which a stop signal comes, is cut short, however near the two come.
  explicit QmpClient(const std::string& path, QmpTimeouts timeouts = {},
                     const volatile sig_atomic_t* stop = nullptr);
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

 private:
  enum class Next : std::uint8_t { Message, TimedOut, Interrupted };
  // Reads the next message into `message`, unless `deadline` passes first or
  // a signal arrives.
  Next NextMessage(nlohmann::json& message, std::chrono::steady_clock::time_point deadline);
  // Takes a whole message already read into `message`, if there is one.
  bool TakeMessage(nlohmann::json& message);
  void Send(std::string_view bytes);

  int fd_ = -1;
  std::string input_;  // bytes read and not yet taken as messages
  std::uint64_t nextId_ = 1;
  QmpTimeouts timeouts_;
  const volatile sig_atomic_t* stop_;
};

}  // namespace keyseq
