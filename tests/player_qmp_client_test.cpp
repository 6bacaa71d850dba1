#include <gtest/gtest.h>

#include <string>

#include "fake_qmp_server.hpp"
#include "player/qmp_client.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

constexpr QmpTimeouts Short{200ms, 200ms};

// The message of the PlayError that `run` throws, or "" when it throws none.
template <typename Run>
std::string FailureOf(Run run) {
  try {
    run();
  } catch (const PlayError& error) {
    return error.what();
  }
  return "";
}

TEST(QmpClient, SkipsEventsAndRepliesToOtherCommands) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    if (command.value("execute", "") != "query-version") return QemuLikeReply(command);
    // An event, a stale reply with another id, a blank line, then the reply.
    return FakeReply{{EventLine("STOP"), R"({"return": {"stale": true}, "id": 12345})", "",
                      ReturnLine(command, {{"major", 7}})}};
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  EXPECT_EQ(qmp.Execute("query-version"), json({{"major", 7}}));
  const std::vector<json> commands = server.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["execute"], "qmp_capabilities");
  EXPECT_EQ(commands[1], json({{"execute", "query-version"}, {"id", commands[1]["id"]}}));
}

TEST(QmpClient, AnErrorReplyCarriesItsClassAndDescription) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    if (command.value("execute", "") != "send-key") return QemuLikeReply(command);
    return FakeReply{{ErrorLine(command, "GenericError", "Parameter 'keys' is missing")}};
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  try {
    qmp.Execute("send-key", json::object());
    FAIL() << "no error";
  } catch (const QmpErrorReply& error) {
    EXPECT_STREQ(error.what(), "QEMU refused send-key: Parameter 'keys' is missing");
    EXPECT_EQ(error.ErrorClass(), "GenericError");
  }
}

TEST(QmpClient, PeersThatDoNotSpeakQmpAreNamed) {
  TempDir dir;
  const std::string path = dir / "qmp.sock";
  struct Case {
    const char* name;
    std::string greeting;
    FakeQmpServer::Handler handler;
    std::string message;
  };
  const auto refuseCapabilities = [](const json& command) {
    return FakeReply{{ErrorLine(command, "CommandNotFound", "no such command")}};
  };
  const auto garbageReply = [](const json&) { return FakeReply{{"{\"return\": "}}; };
  const auto noReply = [](const json&) { return FakeReply{}; };
  const auto endless = [](const json&) { return FakeReply{{std::string(2 << 20, ' ') + "x"}}; };
  // Within the length of a line, but nested far deeper than any QMP message.
  const auto deep = [](const json&) {
    constexpr std::size_t Depth = 400000;
    return FakeReply{{"{\"return\": " + std::string(Depth, '[') + std::string(Depth, ']') + "}"}};
  };
  const Case cases[] = {
      {"silent", "", QemuLikeReply,
       "no QMP greeting from '" + path + "' within 0.2 s: is another client connected to it?"},
      {"binary", "\x01\x02\xFF", QemuLikeReply,
       "'" + path + "' is not a QMP socket: it sent no QMP greeting"},
      {"an array", "[1, 2]", QemuLikeReply,
       "'" + path + "' is not a QMP socket: it sent no QMP greeting"},
      {"refuses capabilities", QmpGreeting, refuseCapabilities,
       "QEMU refused qmp_capabilities: no such command"},
      {"garbage reply", QmpGreeting, garbageReply, "what QEMU sent is not QMP"},
      {"no reply", QmpGreeting, noReply, "QEMU did not answer qmp_capabilities within 0.2 s"},
      {"a line without end", QmpGreeting, endless, "what QEMU sent is not QMP"},
      {"nested too deep", QmpGreeting, deep, "what QEMU sent is not QMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FakeQmpServer server(path, c.handler, c.greeting);
      EXPECT_EQ(FailureOf([&] { QmpClient qmp(path, Short); }), c.message);
    }
    unlink(path.c_str());
  }
}

TEST(QmpClient, TheEndOfTheConnectionIsAFailure) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    if (command.value("execute", "") == "quit") return FakeReply{{}, true};
    return QemuLikeReply(command);
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  EXPECT_EQ(FailureOf([&] { qmp.Execute("quit"); }), "QEMU closed the QMP connection");
  EXPECT_EQ(FailureOf([&] { qmp.WaitUntil(std::chrono::steady_clock::now() + 1s); }),
            "QEMU closed the QMP connection");
}

// A stop signal caught just before a wait starts (the flag its handler sets)
// cuts the wait short at once, as one during the wait does.
TEST(QmpClient, AStopFlagSetBeforeAWaitEndsIt) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    return command.value("execute", "") == "send-key" ? FakeReply{} : QemuLikeReply(command);
  });
  volatile sig_atomic_t stop = 0;
  QmpClient qmp(dir / "qmp.sock", {200ms, 10s}, &stop);
  EXPECT_EQ(qmp.Execute("query-status")["status"], "running");
  stop = SIGINT;
  EXPECT_THROW(qmp.Execute("send-key"), QmpInterrupted);
  EXPECT_FALSE(qmp.WaitUntil(std::chrono::steady_clock::now() + 10s));
}

TEST(QmpClient, WaitingDropsEventsUntilTheDeadline) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    FakeReply reply = QemuLikeReply(command);
    if (command.value("execute", "") == "query-status") reply.lines.push_back(EventLine("RESUME"));
    return reply;
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  qmp.Execute("query-status");
  EXPECT_TRUE(qmp.WaitUntil(std::chrono::steady_clock::now() + 20ms));
  EXPECT_EQ(qmp.Execute("query-version"), json::object());
}

}  // namespace
}  // namespace keyseq::test
