/*
 * Runs QmpClient against a fake server on a Unix socket whose handler decides the answer to each
 * command. The client's constructor already waits for the greeting and sends qmp_capabilities, so
 * some failures come from construction and others from Execute or WaitUntil. The tests cover
 * matching replies to commands, the wording of failures, and the ways a wait can end: a reply, a
 * deadline, a closed connection or a byte in the wake pipe.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fake_qmp_server.hpp"
#include "player/qmp_client.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

// Short enough to let the timeout tests run quickly. The expected messages below spell this limit
// as 0.2 s, so the two must change together.
constexpr QmpTimeouts Short{200ms, 200ms};

// The message of the PlayError that `run` throws, or "" when it throws none.
template <typename Run>
std::string FailureOf(Run run) {
  // Only a PlayError becomes text; an exception of an unrelated type passes through and fails the
  // test.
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
    // The handshake is answered as usual; only the command under test gets the special lines.
    if (command.value("execute", "") != "query-version") return QemuLikeReply(command);
    // An event, a stale reply with another id, a blank line, then the reply.
    return FakeReply{{EventLine("STOP"), R"({"return": {"stale": true}, "id": 12345})", "",
                      ReturnLine(command, {{"major", 7}})}};
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  // The result is the value under "return" of the reply whose id matches, so the stale object must
  // not appear here.
  EXPECT_EQ(qmp.Execute("query-version"), json({{"major", 7}}));
  const std::vector<json> commands = server.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["execute"], "qmp_capabilities");
  // The id is copied from the command itself because the client chooses it. The comparison still
  // shows that a command without arguments carries no other member.
  EXPECT_EQ(commands[1], json({{"execute", "query-version"}, {"id", commands[1]["id"]}}));
}

TEST(QmpClient, AnErrorReplyCarriesItsClassAndDescription) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    if (command.value("execute", "") != "send-key") return QemuLikeReply(command);
    return FakeReply{{ErrorLine(command, "GenericError", "Parameter 'keys' is missing")}};
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  // FailureOf would keep only the message, and this test needs the error class too.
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
  // The line ends in the middle of an object, so it cannot be parsed as JSON.
  const auto garbageReply = [](const json&) { return FakeReply{{"{\"return\": "}}; };
  const auto noReply = [](const json&) { return FakeReply{}; };
  // 2 << 20 is 2,097,152 spaces, with an x after them that no JSON text can start with.
  const auto endless = [](const json&) { return FakeReply{{std::string(2 << 20, ' ') + "x"}}; };
  // Within the length of a line, but nested far deeper than any QMP message.
  const auto deep = [](const json&) {
    // 400,000 brackets each way make a line of about 800 KB. A parser that recurses once a level
    // without a limit could exhaust the stack on it.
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
      // The server lives in its own block, so it is gone before the socket file is removed and the
      // next case takes the same path.
      FakeQmpServer server(path, c.handler, c.greeting);
      // Constructing the client is the whole test: the greeting and the capabilities exchange both
      // happen there.
      EXPECT_EQ(FailureOf([&] { QmpClient qmp(path, Short); }), c.message);
    }
    // Binding a Unix socket fails while a file of that name exists, so the path must be freed for
    // the next case.
    unlink(path.c_str());
  }
}

TEST(QmpClient, TheEndOfTheConnectionIsAFailure) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    // No reply lines, and the server closes the connection.
    if (command.value("execute", "") == "quit") return FakeReply{{}, true};
    return QemuLikeReply(command);
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  EXPECT_EQ(FailureOf([&] { qmp.Execute("quit"); }), "QEMU closed the QMP connection");
  // A plain wait must notice the closed connection too, instead of sleeping through its second and
  // reporting success.
  EXPECT_EQ(FailureOf([&] { qmp.WaitUntil(std::chrono::steady_clock::now() + 1s); }),
            "QEMU closed the QMP connection");
}

// A stop signal caught just before a wait starts (the flag its handler sets)
// cuts the wait short at once, as one during the wait does.
// A stop signal's byte that is already in the wake pipe when a wait begins
// (the signal came just before it) ends the wait.
TEST(QmpClient, AWakeUpWrittenBeforeAWaitEndsIt) {
  TempDir dir;
  // With send-key left unanswered, only the wake pipe can end that command before its 10 s limit.
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    return command.value("execute", "") == "send-key" ? FakeReply{} : QemuLikeReply(command);
  });
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  QmpClient qmp(dir / "qmp.sock", {200ms, 10s}, wake[0]);
  // While the pipe is empty, commands work as usual.
  EXPECT_EQ(qmp.Execute("query-status")["status"], "running");
  ASSERT_EQ(write(wake[1], "x", 1), 1);
  EXPECT_THROW(qmp.Execute("send-key"), QmpInterrupted);
  // One byte has to end both waits, so the interruption must outlast the command it cut short.
  // False means woken, true means the deadline was reached.
  EXPECT_FALSE(qmp.WaitUntil(std::chrono::steady_clock::now() + 10s));
  close(wake[0]);
  close(wake[1]);
}

TEST(QmpClient, WaitingDropsEventsUntilTheDeadline) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock", [](const json& command) {
    FakeReply reply = QemuLikeReply(command);
    // The event follows the reply, so it is still unread when Execute returns and the wait below
    // meets it.
    if (command.value("execute", "") == "query-status") reply.lines.push_back(EventLine("RESUME"));
    return reply;
  });
  QmpClient qmp(dir / "qmp.sock", Short);
  qmp.Execute("query-status");
  EXPECT_TRUE(qmp.WaitUntil(std::chrono::steady_clock::now() + 20ms));
  // The dropped event must not be taken for the answer to the next command.
  EXPECT_EQ(qmp.Execute("query-version"), json::object());
}

TEST(QmpClient, APathThatIsNoSocketIsNamed) {
  TempDir dir;
  WriteFile(dir / "file", Bytes{'x'});
  // Connecting to a file or directory fails with an error that says little about the cause, so the
  // message has to name what the path really is.
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0700), 0);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"file", "it is a regular file, not a socket"},
               {"directory", "it is a directory, not a socket"},
               {"missing", "No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { QmpClient qmp(dir / c.name, Short); }),
              "cannot connect to the QMP socket '" + (dir / c.name) + "': " + c.reason);
  }
}

// A peer that stops reading (its socket's buffer fills) or floods events
// keeps neither the deadline nor a signal's wake-up from ending a command.
TEST(QmpClient, ACommandEndsAtItsDeadlineAndAtAWakeUpWhateverThePeerDoes) {
  TempDir dir;
  const std::string path = dir / "qmp.sock";
  // The first command after the handshake sets up the peer's behaviour; the second is the one that
  // must end.
  struct Case {
    const char* name;
    FakeReply onCommand;       // the peer's answer to the first command
    nlohmann::json arguments;  // of the second command, which gets no answer
    const char* timedOut;
  };
  const std::string longText(8 << 20, 'x');  // more than any socket buffer holds
  const Case cases[] = {
      {"stops reading",
       {{}, false, {}, {}, true},
       {{"text", longText}},
       "QEMU did not read query-version within 0.2 s"},
      {"floods events",
       {{}, false, EventLine("RTC_CHANGE")},
       nullptr,
       "QEMU did not answer query-version within 0.2 s"},
  };
  for (const Case& c : cases) {
    // Without the wake byte the deadline must end the command, and with it the interruption must.
    for (const bool wake : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wake ? ", woken" : ""));
      {
        int wakePipe[2];
        ASSERT_EQ(pipe2(wakePipe, O_CLOEXEC), 0);
        bool first = true;
        FakeQmpServer server(path, [&c, first](const json& command) mutable {
          if (command.value("execute", "") == "qmp_capabilities") return QemuLikeReply(command);
          // exchange returns true once and leaves false behind, so the first command after the
          // handshake gets the case's reply and later ones get none. The lambda is mutable because
          // it changes its own copy of `first`.
          if (!std::exchange(first, false)) return FakeReply{};
          FakeReply reply = c.onCommand;
          // The first command still gets a proper answer, so query-status succeeds and the trouble
          // starts after it.
          reply.lines.push_back(ReturnLine(command));
          return reply;
        });
        QmpClient qmp(path, Short, wakePipe[0]);
        qmp.Execute("query-status");
        if (wake) {
          // The byte is in the pipe before the command starts, so the outcome does not depend on
          // the timing of a second thread.
          ASSERT_EQ(write(wakePipe[1], "", 1), 1);
        }
        try {
          qmp.Execute("query-version", c.arguments);
          ADD_FAILURE() << "no failure";
        } catch (const QmpInterrupted& interrupted) {
          EXPECT_TRUE(wake);
          // A command the peer never read whole is not taken for sent.
          EXPECT_EQ(interrupted.CommandSent(), c.arguments.is_null());
        } catch (const PlayError& error) {
          EXPECT_FALSE(wake);
          EXPECT_STREQ(error.what(), c.timedOut);
        }
        // If the flood had run out first, the command might have ended only because the peer fell
        // silent.
        EXPECT_FALSE(server.SpewEnded()) << "the wait lasted as long as the peer";
        close(wakePipe[0]);
        close(wakePipe[1]);
      }
      unlink(path.c_str());
    }
  }
}

}  // namespace
}  // namespace keyseq::test
