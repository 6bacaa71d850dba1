// A QMP server for tests of the player: it listens on a Unix socket, serves
// one client, greets it, answers each command through a handler of the test's
// and records every command it got.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace keyseq::test {

using nlohmann::json;

// What the server does with one command.
struct FakeReply {
  std::vector<std::string> lines;  // sent in order, each with a line break
  bool close = false;              // then closes the connection
  // Then sends the line `spew` again and again, never letting the client's
  // socket run dry (or once every `spewPeriod` when that is not 0), for at
  // most SpewTime, while serving commands as before; with `stopReading` it
  // reads nothing more at all (and closes the connection after SpewTime).
  std::string spew{};
  std::chrono::milliseconds spewPeriod{0};
  bool stopReading = false;
};

// How long a peer spews at most: far longer than any wait of a test.
constexpr std::chrono::seconds SpewTime{20};

// {"return": value} with the command's id.
inline std::string ReturnLine(const json& command, const json& value = json::object()) {
  json reply = {{"return", value}};
  if (command.contains("id")) reply["id"] = command["id"];
  return reply.dump();
}

inline std::string ErrorLine(const json& command, const std::string& errorClass,
                             const std::string& desc) {
  json reply = {{"error", {{"class", errorClass}, {"desc", desc}}}};
  if (command.contains("id")) reply["id"] = command["id"];
  return reply.dump();
}

inline std::string EventLine(const std::string& name) {
  return json{{"event", name}, {"timestamp", {{"seconds", 1}, {"microseconds", 2}}}}.dump();
}

// What QEMU answers: {"return": {}} to every command, a running machine, and
// no human monitor.
inline FakeReply QemuLikeReply(const json& command) {
  const std::string name = command.value("execute", "");
  if (name == "query-status") {
    return {{ReturnLine(command, {{"running", true}, {"status", "running"}})}};
  }
  if (name == "human-monitor-command") {
    return {{ErrorLine(command, "CommandNotFound", "The command has not been found")}};
  }
  return {{ReturnLine(command)}};
}

constexpr const char* QmpGreeting =
    R"({"QMP": {"version": {"qemu": {"micro": 0, "minor": 2, "major": 7}, "package": ""},)"
    R"( "capabilities": ["oob"]}})";

class FakeQmpServer {
 public:
  using Handler = std::function<FakeReply(const json& command)>;

  // Listens on `path`; serves the first client with `greeting` (sent as one
  // line unless empty) and `handler`.
  FakeQmpServer(const std::string& path, Handler handler = QemuLikeReply,
                std::string greeting = QmpGreeting)
      : handler_(std::move(handler)), greeting_(std::move(greeting)) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || pipe(stop_) != 0) {
      std::abort();
    }
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakeQmpServer() {
    char byte = 0;
    (void)!write(stop_[1], &byte, 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }

  FakeQmpServer(const FakeQmpServer&) = delete;
  FakeQmpServer& operator=(const FakeQmpServer&) = delete;

  // The commands received so far (qmp_capabilities first).
  std::vector<json> Commands() {
    const std::lock_guard lock(mutex_);
    return commands_;
  }

  // The commands named `name` received so far.
  std::vector<json> Commands(const std::string& name) {
    std::vector<json> named;
    for (const json& command : Commands()) {
      if (command.value("execute", "") == name) named.push_back(command);
    }
    return named;
  }

  // Waits until a command named `name` has come; returns whether it did.
  bool WaitForCommand(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::ranges::any_of(
          commands_, [&](const json& command) { return command.value("execute", "") == name; });
    });
  }

  // Whether a spew or a time of not reading went on for all of SpewTime (the
  // client stayed that long).
  bool SpewEnded() {
    const std::lock_guard lock(mutex_);
    return spewEnded_;
  }

  // How many blocks of spew lines (64 KB each) the server has sent.
  std::size_t BlocksSent() {
    const std::lock_guard lock(mutex_);
    return blocksSent_;
  }

  // How many bytes the client sent that the server has not read.
  int UnreadBytes() {
    const std::lock_guard lock(mutex_);
    int bytes = 0;
    if (client_ < 0 || ioctl(client_, FIONREAD, &bytes) != 0) return 0;
    return bytes;
  }

  // Whether a client connected.
  bool Connected() {
    const std::lock_guard lock(mutex_);
    return connected_;
  }

 private:
  // False once the test ends.
  bool WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  bool SendLine(int fd, const std::string& line) {
    const std::string bytes = line + "\r\n";
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  void Serve() {
    if (!WaitReadable(listener_)) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
      const std::lock_guard lock(mutex_);
      connected_ = true;
      client_ = client;
    }
    if (greeting_.empty() || SendLine(client, greeting_)) ServeClient(client);
    const std::lock_guard lock(mutex_);
    client_ = -1;
    close(client);
  }

  void ServeClient(int client) {
    std::string input;
    std::string block;  // many spew lines, sent at once
    char buffer[4096];
    for (;;) {
      const bool active = !spew_.empty() || stopReading_;
      const bool spewing = active && std::chrono::steady_clock::now() < spewEnd_;
      if (active && !spewing) {
        const std::lock_guard lock(mutex_);
        spewEnded_ = true;
      }
      if (stopReading_ && !spewing) return;  // ends the connection
      const bool flooding = spewing && !spew_.empty();
      pollfd fds[2] = {{client, static_cast<short>(stopReading_ ? 0 : POLLIN), 0},
                       {stop_[0], POLLIN, 0}};
      const int period = static_cast<int>(spewPeriod_.count());
      if (poll(fds, 2, flooding ? period : active ? 100 : -1) < 0) continue;
      if (fds[1].revents & POLLIN) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
      if (flooding && period != 0) {
        if (!SendLine(client, spew_)) return;
      } else if (flooding) {
        // A blocking send goes on as soon as the client has read half of
        // its socket's buffer: the client always finds more waiting.
        while (block.size() < (1 << 16)) block += spew_ + "\r\n";
        if (send(client, block.data(), block.size(), MSG_NOSIGNAL) < 0) return;
        const std::lock_guard lock(mutex_);
        ++blocksSent_;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      input.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while (!stopReading_ && (end = input.find('\n')) != std::string::npos) {
        const json command = json::parse(input.substr(0, end), nullptr, false);
        input.erase(0, end + 1);
        {
          const std::lock_guard lock(mutex_);
          commands_.push_back(command);
        }
        changed_.notify_all();
        const FakeReply reply = handler_(command);
        for (const std::string& line : reply.lines) {
          if (!SendLine(client, line)) return;
        }
        if (reply.close) return;
        if (!reply.spew.empty() || reply.stopReading) {
          spew_ = reply.spew;
          spewPeriod_ = reply.spewPeriod;
          stopReading_ = reply.stopReading;
          spewEnd_ = std::chrono::steady_clock::now() + SpewTime;
        }
      }
    }
  }

  Handler handler_;
  std::string greeting_;
  std::string spew_;  // the serving thread's alone
  std::chrono::milliseconds spewPeriod_{0};
  bool stopReading_ = false;
  std::size_t blocksSent_ = 0;
  std::chrono::steady_clock::time_point spewEnd_;
  bool spewEnded_ = false;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> commands_;
  bool connected_ = false;
  int client_ = -1;
};

}  // namespace keyseq::test
