#include "player/qmp_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace keyseq {
namespace {

using Clock = std::chrono::steady_clock;

// A longer line is no QMP message QEMU sends to a player.
constexpr std::size_t MaxMessageBytes = 1 << 20;
// Nor is a message nested deeper; copying one as deep as a line allows would
// recurse past the end of the stack.
constexpr int MaxMessageDepth = 64;

const char* const ConnectionClosed = "QEMU closed the QMP connection";
const char* const NotQmp = "what QEMU sent is not QMP";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Milliseconds from now until `deadline`, rounded up, 0 once it has passed.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// How long a connect waits before it tries again while the server's backlog
// is full (a non-blocking Unix socket cannot wait for room in it).
constexpr int ConnectRetryMs = 10;
// At most this much is read at one wake-up; the deadline and the signals are
// looked at between every two messages.
constexpr std::size_t ReadBytes = 1 << 16;

// Why `path`, which could not be connected to, is not a socket, or "" when it
// may be one.
std::string NotASocket(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || S_ISSOCK(status.st_mode)) return "";
  if (S_ISDIR(status.st_mode)) return "it is a directory, not a socket";
  if (S_ISREG(status.st_mode)) return "it is a regular file, not a socket";
  return "it is not a socket";
}

// Control characters of QEMU's texts are not passed on to the terminal.
std::string WithoutControls(std::string text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return text;
}

std::string ErrorText(const nlohmann::json& error, std::string_view command) {
  std::string text = "QEMU refused " + std::string(command);
  const auto desc = error.find("desc");
  if (desc != error.end() && desc->is_string())
    text += ": " + WithoutControls(desc->get<std::string>());
  return text;
}

}  // namespace

std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000);
  return text;
}

QmpClient::QmpClient(const std::string& path, QmpTimeouts timeouts, int wakeFd)
    : wakeFd_(wakeFd), timeouts_(timeouts) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty()) throw PlayError("the QMP socket's name is empty");
  if (path.size() >= sizeof address.sun_path) {
    throw PlayError("cannot connect to the QMP socket " + Quoted(path) +
                    ": its name is longer than " + std::to_string(sizeof address.sun_path - 1) +
                    " bytes");
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  // Non-blocking, so that no send and no connect waits past a deadline or a signal.
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw PlayError(std::string("cannot make a socket: ") + std::strerror(errno));
  // Nothing was sent on the socket when it is closed here.
  const auto disconnect = [&] {
    (void)close(fd_);
    fd_ = -1;
  };
  const auto fail = [&](const std::string& message) {
    disconnect();
    throw PlayError(message);
  };
  const Clock::time_point greetingDeadline = Clock::now() + timeouts_.greeting;
  const auto noGreeting = [&] {
    fail("no QMP greeting from " + Quoted(path) + " within " + SecondsText(timeouts_.greeting) +
         ": is another client connected to it?");
  };
  // A Unix socket's connect fails with EAGAIN while the server's backlog is full.
  while (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    if (error == EAGAIN || error == EINTR) {
      pollfd wake{wakeFd_, POLLIN, 0};
      const int polled =
          poll(&wake, 1, std::min(ConnectRetryMs, MillisecondsUntil(greetingDeadline)));
      if ((polled < 0 && errno == EINTR) || polled > 0 || error == EINTR) {
        disconnect();
        throw QmpInterrupted();
      }
      if (MillisecondsUntil(greetingDeadline) == 0) noGreeting();
      continue;
    }
    disconnect();
    std::string reason = error == ECONNREFUSED ? NotASocket(path) : "";
    if (reason.empty()) reason = std::strerror(error);
    throw PlayError("cannot connect to the QMP socket " + Quoted(path) + ": " + reason);
  }
  nlohmann::json greeting;
  Next next = Next::TimedOut;
  try {
    next = NextMessage(greeting, greetingDeadline);
  } catch (const PlayError&) {
    fail(Quoted(path) + " is not a QMP socket: it sent no QMP greeting");
  }
  if (next == Next::Interrupted) {
    disconnect();
    throw QmpInterrupted();
  }
  if (next != Next::Message) noGreeting();
  const auto qmp = greeting.find("QMP");
  if (qmp == greeting.end() || !qmp->is_object()) {
    fail(Quoted(path) + " is not a QMP socket: its greeting is not QMP");
  }
  try {
    Execute("qmp_capabilities");
  } catch (const QmpInterrupted&) {
    disconnect();
    throw;
  } catch (const PlayError& error) {
    fail(error.what());
  }
}

// The connection's end loses nothing: every command was answered.
QmpClient::~QmpClient() {
  if (fd_ >= 0) (void)close(fd_);
}

nlohmann::json QmpClient::Execute(std::string_view command, const nlohmann::json& arguments) {
  const std::uint64_t id = nextId_++;
  nlohmann::json message = {{"execute", command}, {"id", id}};
  if (!arguments.is_null()) message["arguments"] = arguments;
  const Clock::time_point deadline = Clock::now() + timeouts_.reply;
  Send(message.dump() + "\n", command, deadline);
  for (;;) {
    nlohmann::json reply;
    const Next next = NextMessage(reply, deadline);
    if (next == Next::Interrupted) throw QmpInterrupted(true);
    if (next != Next::Message) {
      throw PlayError("QEMU did not answer " + std::string(command) + " within " +
                      SecondsText(timeouts_.reply));
    }
    if (reply.contains("event")) continue;
    const auto replyId = reply.find("id");
    if (replyId != reply.end() && *replyId != id) continue;  // the reply to an earlier command
    const auto error = reply.find("error");
    if (error != reply.end()) {
      std::string errorClass;
      if (error->is_object()) {
        const auto found = error->find("class");
        if (found != error->end() && found->is_string()) errorClass = found->get<std::string>();
      }
      throw QmpErrorReply(
          ErrorText(error->is_object() ? *error : nlohmann::json::object(), command), errorClass);
    }
    const auto value = reply.find("return");
    if (value == reply.end()) throw PlayError(NotQmp);
    return *value;
  }
}

bool QmpClient::WaitUntil(Clock::time_point deadline) {
  nlohmann::json message;
  for (;;) {
    // Only events come unasked; anything else is dropped as well.
    const Next next = NextMessage(message, deadline);
    if (next != Next::Message) return next == Next::TimedOut;
  }
}

void QmpClient::DropArrived() {
  nlohmann::json message;
  while (TakeMessage(message)) {
  }
  ReadArrived();
  while (TakeMessage(message)) {
  }
}

bool QmpClient::ReadArrived() {
  char buffer[4096];
  std::size_t got = 0;
  while (got < ReadBytes) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) break;
      if (errno == ECONNRESET) throw PlayError(ConnectionClosed);
      throw PlayError(std::string("cannot read from QEMU: ") + std::strerror(errno));
    }
    if (n == 0) return got != 0;  // the end: the messages read come first
    input_.append(buffer, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool QmpClient::TakeMessage(nlohmann::json& message) {
  for (;;) {
    const std::size_t end = input_.find('\n', taken_);
    if (end == std::string::npos) {
      input_.erase(0, taken_);
      taken_ = 0;
      if (input_.size() > MaxMessageBytes) throw PlayError(NotQmp);
      return false;
    }
    std::string_view line(input_.data() + taken_, end - taken_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    bool tooDeep = false;
    if (!blank) {
      // Values deeper than the limit are not kept, so what was kept stays shallow.
      message = nlohmann::json::parse(
          line,
          [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            tooDeep = tooDeep || depth > MaxMessageDepth;
            return !tooDeep;
          },
          false);
    }
    taken_ = end + 1;
    if (blank) continue;
    if (tooDeep || message.is_discarded() || !message.is_object()) throw PlayError(NotQmp);
    const auto event = message.find("event");
    if (event != message.end() && *event == "STOP") machineStopped_ = true;
    return true;
  }
}

QmpClient::Next QmpClient::WaitReady(short events, Clock::time_point deadline) {
  for (;;) {
    pollfd ready[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int polled = poll(ready, 2, MillisecondsUntil(deadline));
    if (polled < 0) {
      if (errno != EINTR) {
        throw PlayError(std::string("cannot wait for QEMU: ") + std::strerror(errno));
      }
      return Next::Interrupted;
    }
    if (ready[1].revents != 0) return Next::Interrupted;
    if (polled == 0) return Next::TimedOut;
    if (ready[0].revents != 0) return Next::Message;
  }
}

QmpClient::Next QmpClient::NextMessage(nlohmann::json& message, Clock::time_point deadline) {
  for (;;) {
    // However fast messages come, a signal and the deadline end the wait
    // between any two of them.
    pollfd wake{wakeFd_, POLLIN, 0};
    if (wakeFd_ >= 0 && poll(&wake, 1, 0) > 0) return Next::Interrupted;
    if (Clock::now() >= deadline) return Next::TimedOut;
    if (TakeMessage(message)) return Next::Message;
    const Next ready = WaitReady(POLLIN, deadline);
    if (ready != Next::Message) return ready;
    if (!ReadArrived()) throw PlayError(ConnectionClosed);
  }
}

void QmpClient::Send(std::string_view bytes, std::string_view command, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EPIPE || errno == ECONNRESET) throw PlayError(ConnectionClosed);
      if (errno != EAGAIN && errno != EINTR) {
        throw PlayError(std::string("cannot write to QEMU: ") + std::strerror(errno));
      }
      const Next ready = WaitReady(POLLOUT, deadline);
      if (ready == Next::Interrupted) throw QmpInterrupted();
      if (ready == Next::TimedOut) {
        throw PlayError("QEMU did not read " + std::string(command) + " within " +
                        SecondsText(timeouts_.reply));
      }
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace keyseq
