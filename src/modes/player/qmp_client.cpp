#include "player/qmp_client.hpp"

#include <poll.h>
#include <sys/socket.h>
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

std::string Seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000);
  return text;
}

// Milliseconds from now until `deadline`, rounded up, 0 once it has passed.
timespec TimeUntil(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
}

// The stop signals blocked for its life; Before() is the mask it replaced.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : StopSignalNumbers) sigaddset(&set, signal);
    (void)pthread_sigmask(SIG_BLOCK, &set, &before_);  // cannot fail for valid signals
  }
  ~StopSignalsBlocked() { (void)pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
  const sigset_t& Before() const { return before_; }

 private:
  sigset_t before_;
};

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

QmpClient::QmpClient(const std::string& path, QmpTimeouts timeouts,
                     const volatile sig_atomic_t* stop)
    : timeouts_(timeouts), stop_(stop) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty()) throw PlayError("the QMP socket's name is empty");
  if (path.size() >= sizeof address.sun_path) {
    throw PlayError("cannot connect to the QMP socket " + Quoted(path) +
                    ": its name is longer than " + std::to_string(sizeof address.sun_path - 1) +
                    " bytes");
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  // A connect waits while the server has a full backlog.
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    disconnect();
    if (error == EINTR) throw QmpInterrupted();
    throw PlayError("cannot connect to the QMP socket " + Quoted(path) + ": " +
                    std::strerror(error));
  }
  nlohmann::json greeting;
  Next next = Next::TimedOut;
  try {
    next = NextMessage(greeting, Clock::now() + timeouts_.greeting);
  } catch (const PlayError&) {
    fail(Quoted(path) + " is not a QMP socket: it sent no QMP greeting");
  }
  if (next == Next::Interrupted) {
    disconnect();
    throw QmpInterrupted();
  }
  if (next != Next::Message) {
    fail("no QMP greeting from " + Quoted(path) + " within " + Seconds(timeouts_.greeting) +
         ": is another client connected to it?");
  }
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
  Send(message.dump() + "\n");
  const Clock::time_point deadline = Clock::now() + timeouts_.reply;
  for (;;) {
    nlohmann::json reply;
    const Next next = NextMessage(reply, deadline);
    if (next == Next::Interrupted) throw QmpInterrupted();
    if (next != Next::Message) {
      throw PlayError("QEMU did not answer " + std::string(command) + " within " +
                      Seconds(timeouts_.reply));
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

bool QmpClient::TakeMessage(nlohmann::json& message) {
  for (;;) {
    const std::size_t end = input_.find('\n');
    if (end == std::string::npos) {
      if (input_.size() > MaxMessageBytes) throw PlayError(NotQmp);
      return false;
    }
    std::string_view line(input_.data(), end);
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
    input_.erase(0, end + 1);
    if (blank) continue;
    if (tooDeep || message.is_discarded() || !message.is_object()) throw PlayError(NotQmp);
    return true;
  }
}

QmpClient::Next QmpClient::NextMessage(nlohmann::json& message, Clock::time_point deadline) {
  for (;;) {
    if (TakeMessage(message)) return Next::Message;
    pollfd ready{fd_, POLLIN, 0};
    int polled;
    int error;
    {
      // A stop signal that comes after the look at the flag waits, blocked,
      // for ppoll to let it in: it cuts the wait short instead of being missed.
      const StopSignalsBlocked blocked;
      if (stop_ != nullptr && *stop_ != 0) return Next::Interrupted;
      const timespec timeout = TimeUntil(deadline);
      polled = ppoll(&ready, 1, &timeout, &blocked.Before());
      error = errno;
    }
    if (polled < 0) {
      if (error != EINTR) {
        throw PlayError(std::string("cannot wait for QEMU: ") + std::strerror(error));
      }
      return Next::Interrupted;
    }
    if (polled == 0) return Next::TimedOut;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ECONNRESET) throw PlayError(ConnectionClosed);
      throw PlayError(std::string("cannot read from QEMU: ") + std::strerror(errno));
    }
    if (n == 0) throw PlayError(ConnectionClosed);
    input_.append(buffer, static_cast<std::size_t>(n));
  }
}

void QmpClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == ECONNRESET) throw PlayError(ConnectionClosed);
      throw PlayError(std::string("cannot write to QEMU: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace keyseq
