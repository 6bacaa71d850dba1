// The play mode of the real program against a fake QMP server: which QMP
// commands each record becomes, and how every failure ends the play.
#include "player/player.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "fake_qmp_server.hpp"
#include "pty_terminal.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

// A key file of records {code, time}, with the terminator.
Bytes KeyFile(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& records) {
  // Each record takes four bytes, the low byte of each word first: {0x1E41, 3} becomes 41 1E 03
  // 00. The tests below that count bytes rely on this size.
  Bytes bytes;
  for (const auto& [code, time] : records) {
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8),
                  static_cast<std::uint8_t>(time & 0xFF), static_cast<std::uint8_t>(time >> 8)});
  }
  // The terminator is two zero bytes, half a record. A record may itself have the code 0000, which
  // the first test expects to be typed, so two zero bytes at the start of a record do not by
  // themselves mark the end.
  return bytes + Bytes{0, 0};
}

// The array keeps the order of `names`, and JSON arrays compare in order, so an expected {"shift",
// "a"} does not match a command that lists a before shift.
json Qcodes(std::initializer_list<const char*> names) {
  json keys = json::array();
  for (const char* name : names) keys.push_back({{"type", "qcode"}, {"data", name}});
  return keys;
}

// The hold time is part of the comparison: a send-key with another hold-time, or with none, fails
// the tests that compare whole commands.
json SendKey(std::initializer_list<const char*> names) {
  return {{"keys", Qcodes(names)}, {"hold-time", 5}};
}

// One event of input-send-event: a press when `down` is true, a release when it is false. A full
// keystroke takes two of them.
json Move(const char* name, bool down) {
  return {{"type", "key"},
          {"data", {{"down", down}, {"key", {{"type", "qcode"}, {"data", name}}}}}};
}

// The keyboard commands the server got, as {name, arguments}.
std::vector<json> KeyboardCommands(FakeQmpServer& server) {
  // Other commands, such as the handshake and the status queries, are left out, so tests can
  // compare what is typed without depending on how often the program asks for something else. The
  // order of arrival is kept.
  std::vector<json> commands;
  for (const json& command : server.Commands()) {
    const std::string name = command.value("execute", "");
    if (name == "send-key" || name == "input-send-event") {
      commands.push_back({name, command["arguments"]});
    }
  }
  return commands;
}

// Gives each test its own directory, holding both the key file and the socket path. No server is
// started here: a test creates its own before it calls Play, or leaves it out to see the
// connection fail.
class PlayerTest : public ::testing::Test {
 protected:
  // Runs the program to its end and returns its status and error output. `options` replaces the
  // default rather than adding to it, so a test that passes options must repeat "--speed", "0" if
  // the times of its records are not to slow it down. Tests that must act while the program runs
  // start a ChildProcess or a terminal instead.
  ProgramRun Play(const Bytes& file, std::vector<std::string> options = {"--speed", "0"}) {
    WriteFile(dir / "play.keys", file);
    std::vector<std::string> argv = {KEYSEQ_BINARY, "--play", dir / "play.keys", "--qmp", socket};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv, {.timeout = 30s});
  }

  TempDir dir;
  // Must stay below `dir`: members are initialized in the order of their declaration, and this
  // path is built from the directory.
  const std::string socket = dir / "qmp.sock";
};

TEST_F(PlayerTest, TypesEachRecordAsTheKeysThatGiveIt) {
  // Events before every reply, as QEMU may send them at any time.
  FakeQmpServer server(socket, [](const json& command) {
    FakeReply reply = QemuLikeReply(command);
    reply.lines.insert(reply.lines.begin(), EventLine("RTC_CHANGE"));
    return reply;
  });
  // The high byte of a code is the key's scan code, the low byte its character. 1E41 is the A key
  // with 41h, a capital A, hence Shift. 0082 has no scan code, so its character 130 is entered as
  // keypad digits. 4700 has no character and is the Home key itself.
  const ProgramRun run = Play(KeyFile({{0x1E41, 0},
                                       {0x0082, 3},
                                       {0x0000, 6},
                                       {0x1E99, 9},
                                       {0x4700, 12},
                                       {0x5E00, 15},
                                       {0x1C0D, 18}}));
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  // The whole error output is compared, so this also shows that no progress line is written when
  // standard error is not a terminal. Record numbers start at 1 and count the skipped records too.
  EXPECT_EQ(run.err, "keyseq: record 4 of 7: no key gives the code 1E99; skipped\n");
  const std::vector<json> expected = {
      {"send-key", SendKey({"shift", "a"})},
      // Alt+keypad entry: Alt held across the digits of 130.
      {"input-send-event",
       {{"events",
         {Move("alt", true), Move("kp_1", true), Move("kp_1", false), Move("kp_3", true),
          Move("kp_3", false), Move("kp_0", true), Move("kp_0", false), Move("alt", false)}}}},
      {"send-key", SendKey({"ctrl", "pause"})},  // Ctrl+Break
      {"send-key", SendKey({"home"})},
      {"send-key", SendKey({"ctrl", "f1"})},
      {"send-key", SendKey({"ret"})},
  };
  EXPECT_EQ(KeyboardCommands(server), expected);
  // The protocol's order: capabilities first; every command with its own id.
  const std::vector<json> commands = server.Commands();
  // Stops the test here if nothing arrived, since front() on an empty vector is undefined.
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front()["execute"], "qmp_capabilities");
  for (std::size_t i = 1; i < commands.size(); ++i) {
    EXPECT_NE(commands[i]["id"], commands[i - 1]["id"]) << commands[i];
  }
}

// The same scan code 47h gives two keys: 4737 carries the character 7 and becomes kp_7, while 4700
// carries none and stays the separate Home key, which Num Lock does not affect.
TEST_F(PlayerTest, NumLockOnTypesTheKeypadDigitsWithoutShift) {
  FakeQmpServer server(socket);
  const ProgramRun run =
      Play(KeyFile({{0x4737, 0}, {0x532E, 1}, {0x4700, 2}}), {"--speed", "0", "--numlock", "on"});
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  const std::vector<json> expected = {{"send-key", SendKey({"kp_7"})},
                                      {"send-key", SendKey({"kp_decimal"})},
                                      {"send-key", SendKey({"home"})}};
  EXPECT_EQ(KeyboardCommands(server), expected);
}

// The first record could be typed, yet nothing is sent: with --strict the whole file is checked
// first, each bad record is named, and the count follows. That the server saw no connection proves
// the check comes before any contact with the machine.
TEST_F(PlayerTest, StrictRefusesAFileWithRecordsNoKeyGivesBeforeConnecting) {
  FakeQmpServer server(socket);
  const ProgramRun run =
      Play(KeyFile({{0x1E61, 0}, {0x1E99, 1}, {0x8500, 2}}), {"--speed", "0", "--strict"});
  ASSERT_TRUE(run.exited && run.status == 1) << run;
  EXPECT_EQ(run.err,
            "keyseq: record 2 of 3: no key gives the code 1E99\n"
            "keyseq: record 3 of 3: no key gives the code 8500\n"
            "keyseq: nothing typed: 2 of 3 records cannot be typed\n");
  EXPECT_FALSE(server.Connected());
}

TEST_F(PlayerTest, ManyRecordsNoKeyGivesAreNamedUpToTwenty) {
  FakeQmpServer server(socket);
  // 25 bad records and one good one make 26. Records 1 to 20 are named one by one, and the other
  // 25 - 20 = 5 appear as a count.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> records(25, {0xFF00, 0});
  records.push_back({0x1E61, 0});
  const ProgramRun run = Play(KeyFile(records));
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  EXPECT_NE(run.err.find("record 20 of 26: no key gives the code FF00; skipped\n"),
            std::string::npos);
  // Together with the check for record 20 this pins the limit from both sides.
  EXPECT_EQ(run.err.find("record 21 of 26"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("keyseq: and 5 more records skipped\n"), std::string::npos) << run.err;
  // The good record is the last one, so the limit on messages must not end the typing.
  EXPECT_EQ(KeyboardCommands(server).size(), 1u);
}

TEST_F(PlayerTest, AFileThatEndsInPartOfARecordIsNamedAndThePartIsNotTyped) {
  struct Case {
    Bytes file;
    const char* message;
  };
  // The bytes are written out by hand because KeyFile can make whole records only. Six bytes are
  // one record and 2 left over, five are one record and 1 left over; the two messages differ in
  // singular and plural.
  const Case cases[] = {
      // Record 3062 (b), then two bytes of a record 2E63 (c) in the terminator's place.
      {{0x62, 0x30, 0, 0, 0x63, 0x2E},
       "ends in 2 bytes that are not a whole record; they are not typed\n"},
      {{0x62, 0x30, 0, 0, 0x63}, "ends in 1 byte that is not a whole record; it is not typed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    {
      FakeQmpServer server(socket);
      const ProgramRun run = Play(c.file);
      ASSERT_TRUE(run.exited && run.status == 0) << run;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(KeyboardCommands(server), std::vector<json>({{"send-key", SendKey({"b"})}}));
    }
    // The inner block has ended the server by now. The next case binds the same path, and bind()
    // fails on a path that still exists.
    unlink(socket.c_str());
  }
}

TEST_F(PlayerTest, AFileLongerThan60000BytesIsNamedAndOnlyItsFirst15000RecordsAreTyped) {
  FakeQmpServer server(socket);
  // 14999 records no key gives, record 15000 (b), and past the first 60000
  // bytes another record (c).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> records(14999, {0xFF00, 0});
  // This record fills bytes 59996 to 59999, the last four within the limit: 60000 / 4 = 15000
  // records.
  records.push_back({0x3062, 0});
  // This one starts at byte 60000, just past the limit. If the limit were off by one record,
  // either c would be typed as well or b would be missing.
  records.push_back({0x2E63, 0});
  const ProgramRun run = Play(KeyFile(records));
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  EXPECT_NE(run.err.find("keyseq: " + (dir / "play.keys") +
                         " goes on past 60000 bytes; only its first 15000 records are typed\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(KeyboardCommands(server), std::vector<json>({{"send-key", SendKey({"b"})}}));
}

TEST_F(PlayerTest, FailuresEndWithOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::string greeting;
    // What the server does with send-key number n (from 1); nullptr: no server.
    std::function<FakeReply(const json&, int)> onSendKey;
    const char* message;
  };
  const Case cases[] = {
      {"no socket", "", nullptr, "keyseq: cannot connect to the QMP socket '"},
      {"not QMP", "SSH-2.0-OpenSSH_9.2",
       [](const json& c, int) { return FakeReply{{ReturnLine(c)}}; }, "' is not a QMP socket"},
      {"not a QMP greeting", R"({"hello": 1})",
       [](const json& c, int) { return FakeReply{{ReturnLine(c)}}; },
       "' is not a QMP socket: its greeting is not QMP\n"},
      {"QEMU goes away", QmpGreeting,
       [](const json& c, int n) {
         // Two send-keys are answered; at the third the connection closes without a reply, so the
         // message must name record 3.
         return n < 3 ? FakeReply{{ReturnLine(c)}} : FakeReply{{}, true};
       },
       "keyseq: record 3 of 4: QEMU closed the QMP connection\n"},
      {"error reply", QmpGreeting,
       [](const json& c, int n) {
         // The error text holds an escape character (1Bh), which would clear the screen if printed
         // to a terminal as it is. The expected message shows a question mark in its place and the
         // rest unchanged.
         return n < 2 ? FakeReply{{ReturnLine(c)}}
                      : FakeReply{{ErrorLine(c, "GenericError", "Invalid\x1B[2J key")}};
       },
       "keyseq: record 2 of 4: QEMU refused send-key: Invalid?[2J key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeQmpServer> server;
    // The first case has no handler, so no server is made and the socket path does not exist when
    // the program tries to connect.
    if (c.onSendKey) {
      int sendKeys = 0;
      // The handler holds `c` by reference, which is valid because the table outlives the server.
      // It has its own copy of `sendKeys`, so the count starts from 0 in each case and the outer
      // variable stays 0.
      server = std::make_unique<FakeQmpServer>(
          socket,
          [&c, sendKeys](const json& command) mutable {
            if (command.value("execute", "") != "send-key") return QemuLikeReply(command);
            return c.onSendKey(command, ++sendKeys);
          },
          c.greeting);
    }
    const ProgramRun run = Play(KeyFile({{0x1E61, 0}, {0x3062, 1}, {0x2E63, 2}, {0x2064, 3}}));
    EXPECT_TRUE(run.exited && run.status == 1) << run;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The first newline must be the last character, which means exactly one line. With empty
    // output both sides would be npos and this would pass; the search for the message above is
    // what catches that.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // The server has to go before its socket file is removed and the next case binds the path.
    server.reset();
    unlink(socket.c_str());
  }
}

// The program asks for the status before the first key. The reply says the machine is paused, and
// the test expects the play to end there rather than send keys to a guest that cannot take them.
TEST_F(PlayerTest, AStoppedMachineGetsNoKeys) {
  FakeQmpServer server(socket, [](const json& command) {
    if (command.value("execute", "") == "query-status") {
      return FakeReply{{ReturnLine(command, {{"running", false}, {"status", "paused"}})}};
    }
    return QemuLikeReply(command);
  });
  const ProgramRun run = Play(KeyFile({{0x1E61, 0}}));
  EXPECT_TRUE(run.exited && run.status == 1) << run;
  EXPECT_EQ(run.err, "keyseq: the virtual machine is not running; nothing typed\n");
  EXPECT_TRUE(KeyboardCommands(server).empty());
}

// A guest whose BIOS keyboard buffer (offsets 001Eh..003Eh of segment 0040h)
// holds `waiting` keys at each look, the last count for good.
FakeQmpServer::Handler BiosWithWaitingKeys(std::vector<int> waiting) {
  // The answers depend on this count, which the handler owns and keeps between calls. `waiting`
  // must hold at least one number, as size() - 1 would wrap around on an empty list.
  std::size_t looks = 0;
  return [waiting, looks](const json& command) mutable {
    if (command.value("execute", "") != "human-monitor-command") return QemuLikeReply(command);
    const std::string line = command["arguments"]["command-line"];
    char text[80];
    // The two words at 0x480 are the bounds of the buffer. Reading them is not a look at the keys,
    // so it does not advance the count.
    if (line == "xp /2hx 0x480") {
      std::snprintf(text, sizeof text, "0000000000000480: 0x001e 0x003e\r\n");
    } else {
      // The head stays at 0x20 and the tail lies two bytes further for each key: 14 keys give 0x20
      // + 28 = 0x3c. Keep the numbers at 14 or below, because 15 would give 0x3e, the end of the
      // buffer, where a real tail wraps to the start.
      const int keys = waiting[std::min(looks++, waiting.size() - 1)];
      std::snprintf(text, sizeof text, "000000000000041a: 0x0020 0x%04x\r\n", 0x20 + 2 * keys);
    }
    return FakeReply{{ReturnLine(command, text)}};
  };
}

// The number of looks at the BIOS buffer before each keyboard command.
std::vector<int> LooksBeforeEachKey(FakeQmpServer& server) {
  // Entry i counts the looks between keyboard command i - 1 and command i. Looks after the last
  // key are not reported, and the read of the buffer's bounds is not counted.
  std::vector<int> looks;
  int count = 0;
  for (const json& command : server.Commands()) {
    const std::string name = command.value("execute", "");
    if (name == "human-monitor-command" &&
        command["arguments"]["command-line"] != "xp /2hx 0x480") {
      ++count;
    } else if (name == "send-key" || name == "input-send-event") {
      looks.push_back(count);
      count = 0;
    }
  }
  return looks;
}

TEST_F(PlayerTest, WaitsWhileTheGuestsBiosBufferIsFull) {
  // 15 keys fit; with 14 waiting one more fits, but not a key still on its way too.
  FakeQmpServer server(socket, BiosWithWaitingKeys({14, 14, 14, 13, 0}));
  const ProgramRun run = Play(KeyFile({{0x1E61, 0}, {0x3062, 1}}));
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  // At 14 waiting the first key is held back three times; at 13 the key and the spare slot fit, 13
  // + 1 + 1 = 15, so it goes after the fourth look. That uses up the room found, so the second key
  // needs a look of its own, which finds 0 waiting.
  EXPECT_EQ(LooksBeforeEachKey(server), std::vector<int>({4, 1}));
}

TEST_F(PlayerTest, KeysDueAtOnceAreQueuedWithQemuAsFarAsTheBiosBufferHasRoom) {
  struct Case {
    const char* name;
    int waiting;  // keys waiting in the guest's buffer of 15 at every look
    std::vector<std::uint16_t> codes;
    std::vector<int> looks;  // before each key
  };
  const std::vector<std::uint16_t> letters(20, 0x1E61);
  std::vector<std::uint16_t> withCtrlBreak = letters;
  // Puts Ctrl+Break in the middle of the letters, as the fourth of 20 keys.
  withCtrlBreak[3] = 0x0000;
  // Each look allows 15 - 1 - waiting keys. With 10 waiting that is 4, hence a look before every
  // fourth key. Ctrl+Break as the fourth key has its own look, and so has the key after it; that
  // one allows 14 keys, indexes 4 to 17, and index 18 needs the next look.
  const Case cases[] = {
      // One slot stays free: 14 keys go, then QEMU's queue drains and the buffer is looked at.
      {"an empty buffer", 0, letters, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"10 keys waiting", 10, letters, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                        0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      // Ctrl+Break waits for the queue and the buffer to be empty, and goes alone.
      {"Ctrl+Break", 0, withCtrlBreak, {1, 0, 0, 1, 1, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FakeQmpServer server(socket, BiosWithWaitingKeys({c.waiting}));
      std::vector<std::pair<std::uint16_t, std::uint16_t>> records;
      for (const std::uint16_t code : c.codes) records.push_back({code, 0});
      const ProgramRun run = Play(KeyFile(records));
      ASSERT_TRUE(run.exited && run.status == 0) << run;
      EXPECT_EQ(LooksBeforeEachKey(server), c.looks);
    }
    unlink(socket.c_str());
  }
}

TEST_F(PlayerTest, CtrlBreakWaitsUntilTheGuestHasReadEveryKey) {
  // The BIOS empties its buffer for Ctrl+Break: the keys before it would be lost.
  FakeQmpServer server(socket, BiosWithWaitingKeys({0, 2, 1, 0}));
  // The letter goes after the first look, at 0 waiting. Ctrl+Break then sees 2, 1 and 0 and goes
  // at the third of these looks, though a plain key would already have had room at 2.
  const ProgramRun run = Play(KeyFile({{0x1E61, 0}, {0x0000, 1}}));
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  EXPECT_EQ(LooksBeforeEachKey(server), std::vector<int>({1, 3}));
}

TEST_F(PlayerTest, ASignalStopsThePlayBetweenKeys) {
  FakeQmpServer server(socket);
  // No --speed is given to the program here, so the second record is really due about a minute
  // later: 18 * 60 ticks at some 18 ticks a second. The signal therefore falls into the wait.
  WriteFile(dir / "play.keys", KeyFile({{0x1E61, 0}, {0x3062, 18 * 60}}));
  ChildProcess child({KEYSEQ_BINARY, "--play", dir / "play.keys", "--qmp", socket});
  // The first send-key, then a minute's wait.
  ASSERT_TRUE(server.WaitForCommand("send-key", 5s)) << child.ErrorOutput();
  kill(child.Pid(), SIGTERM);
  const ProgramRun run = child.Finish(5s);
  // The program prints its message and still ends by the signal itself, not with an exit status,
  // so a parent process can see what stopped it. The record named is the first one not typed.
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.signal, SIGTERM) << run;
  EXPECT_EQ(run.err, "keyseq: stopped at record 2 of 2\n");
  EXPECT_EQ(KeyboardCommands(server).size(), 1u);
}

TEST_F(PlayerTest, ASignalStopsThePlayWhileQemuIsSlowToAnswer) {
  // A wait far shorter than the reply timeout: the signal does not wait for it.
  struct Case {
    const char* name;
    const char* greeting;  // nullptr: the server's usual one
    const char* unanswered;
    const char* message;
  };
  const Case cases[] = {
      {"no greeting", "", "", "keyseq: stopped before any key was typed\n"},
      // QEMU has the first record's command: the record is typed.
      {"no answer to send-key", nullptr, "send-key", "keyseq: stopped at record 2 of 2\n"},
      {"no answer to a look at the guest's keyboard buffer", nullptr, "human-monitor-command",
       "keyseq: stopped at record 1 of 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FakeQmpServer server(
          socket,
          [&c](const json& command) {
            // An empty reply sends no line but leaves the connection open, so the program keeps
            // waiting. This differs from FakeReply{{}, true}, which closes it.
            return command.value("execute", "") == c.unanswered ? FakeReply{}
                                                                : QemuLikeReply(command);
          },
          c.greeting != nullptr ? c.greeting : QmpGreeting);
      WriteFile(dir / "play.keys", KeyFile({{0x1E61, 0}, {0x3062, 1}}));
      ChildProcess child({KEYSEQ_BINARY, "--play", dir / "play.keys", "--qmp", socket});
      // The signal must come while the program waits for the missing reply, so the test first
      // waits for that command to arrive. Without a greeting no command comes, and the connection
      // itself is the sign to go by.
      if (*c.unanswered != '\0') {
        ASSERT_TRUE(server.WaitForCommand(c.unanswered, 5s)) << child.ErrorOutput();
      } else {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!server.Connected() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(server.Connected());
      }
      kill(child.Pid(), SIGINT);
      const ProgramRun run = child.Finish(3s);
      EXPECT_FALSE(run.exited) << run;
      EXPECT_EQ(run.signal, SIGINT) << run;
      EXPECT_EQ(run.err, c.message);
    }
    unlink(socket.c_str());
  }
}

// The program with its standard error on a terminal (libvterm's).
std::unique_ptr<keyseq::test::PtyTerminal> PlayOnTerminal(const std::string& file,
                                                          const std::string& socket,
                                                          const std::string& speed) {
  // The shell takes the program as $0 and the rest as $1 to $3, so paths need no quoting of their
  // own. 2>&1 sends standard error to the terminal, and exec replaces the shell, so the process ID
  // and the exit status are the program's own.
  return std::make_unique<keyseq::test::PtyTerminal>(
      "/bin/sh", std::vector<std::string>{"-c",
                                          "exec \"$0\" --play \"$1\" --qmp \"$2\" --speed "
                                          "\"$3\" 2>&1",
                                          KEYSEQ_BINARY, file, socket, speed});
}

TEST_F(PlayerTest, AProgressLineShowsOnATerminalAndGoesAtTheEnd) {
  FakeQmpServer server(socket);
  WriteFile(dir / "play.keys", KeyFile({{0x1E61, 0}, {0x3062, 18}}));
  // The second key is due half a second after the first.
  auto terminal = PlayOnTerminal(dir / "play.keys", socket, "2");
  // The columns after the key are the two bytes of 3062 in decimal: 62h is 98 and 30h is 48. The
  // text stops after "0." because the rest of the time depends on when the screen is looked at.
  EXPECT_TRUE(terminal->WaitForText("record 2 of 2: b         98  48   0."))
      << terminal->ScreenText();
  EXPECT_TRUE(terminal->ScreenContains(" s of 0.5 s")) << terminal->ScreenText();
  EXPECT_TRUE(terminal->WaitExit().Exited(0)) << terminal->ErrorOutput();
  // Only line ends may be left on the screen, so the progress line must have been erased, not just
  // followed by a new line.
  EXPECT_EQ(terminal->ScreenText().find_first_not_of('\n'), std::string::npos)
      << terminal->ScreenText();
  EXPECT_EQ(KeyboardCommands(server).size(), 2u);
}

TEST_F(PlayerTest, AFailureReplacesTheProgressLine) {
  // The first key shows its progress line; QEMU goes away at the second.
  int sendKeys = 0;
  FakeQmpServer server(socket, [sendKeys](const json& command) mutable {
    if (command.value("execute", "") == "send-key" && ++sendKeys == 2) return FakeReply{{}, true};
    return QemuLikeReply(command);
  });
  WriteFile(dir / "play.keys", KeyFile({{0x1E61, 0}, {0x3062, 1}}));
  auto terminal = PlayOnTerminal(dir / "play.keys", socket, "0");
  EXPECT_TRUE(terminal->WaitExit().Exited(1)) << terminal->ErrorOutput();
  // The raw output is searched because the progress line is no longer on the screen by now.
  EXPECT_NE(terminal->RawOutput().find("record 1 of 2: a"), std::string::npos);
  const std::string screen = terminal->ScreenText();
  // Cuts the empty lines at the end of the screen. On a blank screen find_last_not_of gives npos,
  // which plus 1 is 0, so the text is empty and the comparison fails as it should.
  EXPECT_EQ(screen.substr(0, screen.find_last_not_of('\n') + 1),
            "keyseq: record 2 of 2: QEMU closed the QMP connection");
}

TEST_F(PlayerTest, AFileThatCannotBeReadIsNamed) {
  // No server runs here, so connecting would fail as well. That the message is about the file
  // shows that the file is read first.
  const ProgramRun run =
      RunProgram({KEYSEQ_BINARY, "--play", dir / "missing.keys", "--qmp", socket, "--speed", "0"});
  EXPECT_TRUE(run.exited && run.status == 1) << run;
  EXPECT_EQ(run.err,
            "keyseq: cannot read " + (dir / "missing.keys") + ": No such file or directory\n");
}

TEST_F(PlayerTest, AMachineThatStopsEndsThePlayNamingTheLastRecordTyped) {
  struct Case {
    const char* name;
    std::vector<std::string> (*onSecondSendKey)(const json&);  // its lines
    bool stoppedAtTheEnd;  // the last query-status says the machine is stopped
    const char* message;
  };
  // Where STOP falls relative to the reply decides what is known of record 2. After the reply, the
  // record was typed whole and record 3 is the first one not sent. Before it, the keys may have
  // met a stopped machine, so just record 1 counts as typed.
  const Case cases[] = {
      {"a STOP event after the reply",
       [](const json& c) {
         return std::vector<std::string>{ReturnLine(c), EventLine("STOP")};
       },
       false, "keyseq: record 3 of 4: the virtual machine stopped; the last record typed was 2\n"},
      // QEMU ran the command on the stopped machine.
      {"a STOP event before the reply",
       [](const json& c) {
         return std::vector<std::string>{EventLine("STOP"), ReturnLine(c)};
       },
       false,
       "keyseq: record 2 of 4: the virtual machine stopped as this record was typed: its keys "
       "may be lost or come in part when it runs again; the last record typed whole was 1\n"},
      {"no event, but the status at the end",
       [](const json& c) { return std::vector<std::string>{ReturnLine(c)}; }, true,
       "keyseq: after the last record: the virtual machine stopped; the last record typed was "
       "4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      int sendKeys = 0, statuses = 0;
      FakeQmpServer server(socket, [&c, sendKeys, statuses](const json& command) mutable {
        const std::string name = command.value("execute", "");
        if (name == "send-key" && ++sendKeys == 2) return FakeReply{c.onSecondSendKey(command)};
        // The first status query must still find the machine running, or the play would end before
        // any key. The second one, after the fourth record, reports the stop.
        if (name == "query-status" && ++statuses > 1 && c.stoppedAtTheEnd) {
          return FakeReply{{ReturnLine(command, {{"running", false}, {"status", "paused"}})}};
        }
        return QemuLikeReply(command);
      });
      // A tick apart: the STOP comes while keyseq waits for the next record.
      const ProgramRun run =
          Play(KeyFile({{0x1E61, 0}, {0x3062, 1}, {0x2E63, 2}, {0x2064, 3}}), {"--speed", "1"});
      EXPECT_TRUE(run.exited && run.status == 1) << run;
      EXPECT_EQ(run.err, c.message);
      EXPECT_EQ(KeyboardCommands(server).size(), c.stoppedAtTheEnd ? 4u : 2u);
    }
    unlink(socket.c_str());
  }
}

TEST_F(PlayerTest, ASignalStopsThePlayWhateverThePeerDoes) {
  struct Case {
    const char* name;
    FakeReply onFirstSendKey;
    // Whether keyseq is in the state to be shown.
    bool (*ready)(FakeQmpServer&, int& lastUnread);
  };
  const Case cases[] = {
      // Answers, a line a millisecond, without reading: keyseq's commands fill
      // the socket's buffer, and the next one cannot be sent.
      {"stops reading",
       {{}, false, R"({"return": {}})", 1ms, true},
       [](FakeQmpServer& server, int& lastUnread) {
         // Full once what keyseq sent stops growing.
         const int unread = server.UnreadBytes();
         // exchange stores the new count and returns the one from the look before, so this is true
         // when two looks in a row find the same number of unread bytes. Zero does not count, as
         // nothing has piled up yet.
         return unread > 0 && unread == std::exchange(lastUnread, unread);
       }},
      // Once keyseq has read a few megabytes of events, it is in the flood.
      {"floods events",
       {{}, false, EventLine("RTC_CHANGE")},
       [](FakeQmpServer& server, int&) { return server.BlocksSent() >= 50; }},
  };
  std::vector<std::pair<std::uint16_t, std::uint16_t>> records(2000, {0x1E61, 0});
  records.push_back({0x3062, 18 * 60});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      bool first = true;
      FakeQmpServer server(socket, [&c, first](const json& command) mutable {
        // `first` is cleared only when a send-key arrives, because || skips the right side for
        // other commands. The first send-key thus gets the special reply, and later commands get
        // the usual one.
        if (command.value("execute", "") != "send-key" || !std::exchange(first, false)) {
          return QemuLikeReply(command);
        }
        FakeReply reply = c.onFirstSendKey;
        // The answer is built from the command, so it cannot stand in the table of cases.
        reply.lines.push_back(ReturnLine(command));
        return reply;
      });
      WriteFile(dir / "play.keys", KeyFile(records));
      ChildProcess child(
          {KEYSEQ_BINARY, "--play", dir / "play.keys", "--qmp", socket, "--speed", "0"});
      int lastUnread = 0;
      bool ready = false;
      // Up to 100 looks, 200 ms apart, give the peer about 20 seconds to reach the state before
      // the test fails.
      for (int looks = 0; !ready && looks < 100; ++looks) {
        child.Pump(200ms);
        ready = c.ready(server, lastUnread);
      }
      ASSERT_TRUE(ready) << child.ErrorOutput();
      kill(child.Pid(), SIGTERM);
      const ProgramRun run = child.Finish(5s);
      EXPECT_FALSE(run.exited) << run;
      EXPECT_EQ(run.signal, SIGTERM) << run;
      // Tests for the start of the text alone: which record the signal falls on depends on timing.
      EXPECT_EQ(run.err.rfind("keyseq: stopped at record ", 0), 0u) << run.err;
      // The peer must still be sending at the end, so it was the signal that ended the play and
      // not the peer falling quiet.
      EXPECT_FALSE(server.SpewEnded());
    }
    unlink(socket.c_str());
  }
}

TEST_F(PlayerTest, ATerminalThatTakesNoOutputDoesNotHoldUpThePlay) {
  // The first key waits until the terminal has stopped taking output.
  std::promise<void> stopped;
  // The handler is copied into the server, and a plain future cannot be copied. Once the promise
  // is set, wait() returns at once for later keys too.
  std::shared_future<void> terminalStopped = stopped.get_future().share();
  FakeQmpServer server(socket, [terminalStopped](const json& command) {
    if (command.value("execute", "") == "send-key") terminalStopped.wait();
    return QemuLikeReply(command);
  });
  // Three keys are due at once. The fourth is a minute away, so the play is still running when the
  // signal is sent.
  WriteFile(dir / "play.keys", KeyFile({{0x1E61, 0}, {0x3062, 0}, {0x2E63, 0}, {0x2064, 18 * 60}}));
  auto terminal = PlayOnTerminal(dir / "play.keys", socket, "1");
  ASSERT_TRUE(server.WaitForCommand("send-key", 5s)) << terminal->ErrorOutput();
  // The order matters: the first key is in the server's hands and unanswered, then the terminal
  // stops reading and is filled, and only then is the reply released. Released earlier, progress
  // lines could still get through and the test would show nothing.
  terminal->SetReadingOutput(false);
  terminal->FillOutput();
  stopped.set_value();
  // Every key due is typed, each with a progress line the terminal does not take.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server.Commands("send-key").size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(server.Commands("send-key").size(), 3u);
  kill(terminal->Pid(), SIGTERM);
  EXPECT_TRUE(terminal->WaitExit(5s).Signalled(SIGTERM));
}

TEST_F(PlayerTest, AGuestThatTakesNoKeyIsNamedAndTheTimeoutEndsThePlay) {
  struct Case {
    const char* timeout;
    const char* err;
  };
  // At 0.3 s the timeout comes before the notice at 10 s, so there is one line. At 10.5 s the
  // notice comes first and the timeout follows, which makes this case run for over ten seconds;
  // Play's limit of 30 s leaves room for that.
  const Case cases[] = {
      {"0.3", "keyseq: record 1 of 2: the machine has taken no key for 0.3 s\n"},
      // Named after 10 s also where standard error is no terminal.
      {"10.5",
       "keyseq: record 1 of 2: the machine has taken no key for 10 s; waiting for it\n"
       "keyseq: record 1 of 2: the machine has taken no key for 10.5 s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    {
      // 14 keys wait in a buffer of 15: no room for one more and one on its way.
      FakeQmpServer server(socket, BiosWithWaitingKeys({14}));
      const ProgramRun run =
          Play(KeyFile({{0x1E61, 0}, {0x3062, 1}}), {"--speed", "0", "--timeout", c.timeout});
      EXPECT_TRUE(run.exited && run.status == 1) << run;
      EXPECT_EQ(run.err, c.err);
      EXPECT_TRUE(KeyboardCommands(server).empty());
    }
    unlink(socket.c_str());
  }
}

}  // namespace
}  // namespace keyseq::test
