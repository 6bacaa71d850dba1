// What the guest's keyboard sends QEMU for key strokes: the qcodes of the
// modifiers and of the keypad digits, in the order QEMU presses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.hpp"
#include "fake_qmp_server.hpp"
#include "player/guest_keyboard.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

// A key as QMP writes it: an object that names its type, here a qcode, beside the name itself.
json Qcode(const char* name) { return {{"type", "qcode"}, {"data", name}}; }

// One event of an input-send-event command: the key goes down when `down` is true and up when it
// is false. The key's own object sits one level deeper, under "key".
json Move(const char* name, bool down) {
  return {{"type", "key"}, {"data", {{"down", down}, {"key", Qcode(name)}}}};
}

TEST(GuestKeyboard, ModifiersAndKeypadDigitsReachQemuAsTheirQcodes) {
  TempDir dir;
  FakeQmpServer server(dir / "qmp.sock");
  {
    // The inner block ends the client, and with it the connection, before the server's commands
    // are read back below.
    QmpClient qmp(dir / "qmp.sock", QmpTimeouts{200ms, 200ms});
    TypeStrokes(qmp, KeyStrokes{KeyStrokes::Kind::Chord,
                                static_cast<std::uint8_t>(mods::Shift | mods::Ctrl | mods::Alt),
                                "delete", 0});
    // Between them the numbers have every digit of the keypad.
    for (const std::uint8_t number : {130, 245, 67, 89}) {
      // 130 gives the digits 1, 3, 0, then 245 gives 2, 4, 5, 67 gives 6, 7 and 89 gives 8, 9. The
      // two-digit numbers get no leading kp_0.
      TypeStrokes(qmp, KeyStrokes{KeyStrokes::Kind::AltKeypad, mods::Alt, {}, number});
    }
  }
  // The chord is a single send-key with the modifiers ahead of the key. Each keypad number is a
  // single input-send-event: Alt goes down first and up last, and each digit is released before
  // the next is pressed, because the BIOS takes the number as complete when Alt is released.
  const std::vector<json> expected = {
      {{"execute", "send-key"},
       {"arguments",
        {{"keys", {Qcode("shift"), Qcode("ctrl"), Qcode("alt"), Qcode("delete")}},
         {"hold-time", HoldTime.count()}}}},
      {{"execute", "input-send-event"},
       {"arguments",
        {{"events",
          {Move("alt", true), Move("kp_1", true), Move("kp_1", false), Move("kp_3", true),
           Move("kp_3", false), Move("kp_0", true), Move("kp_0", false), Move("alt", false)}}}}},
      {{"execute", "input-send-event"},
       {"arguments",
        {{"events",
          {Move("alt", true), Move("kp_2", true), Move("kp_2", false), Move("kp_4", true),
           Move("kp_4", false), Move("kp_5", true), Move("kp_5", false), Move("alt", false)}}}}},
      {{"execute", "input-send-event"},
       {"arguments",
        {{"events",
          {Move("alt", true), Move("kp_6", true), Move("kp_6", false), Move("kp_7", true),
           Move("kp_7", false), Move("alt", false)}}}}},
      {{"execute", "input-send-event"},
       {"arguments",
        {{"events",
          {Move("alt", true), Move("kp_8", true), Move("kp_8", false), Move("kp_9", true),
           Move("kp_9", false), Move("alt", false)}}}}},
  };
  std::vector<json> typed;
  // Each command is a copy, so that its id can be erased.
  for (json command : server.Commands()) {
    if (command.value("execute", "") == "qmp_capabilities") continue;
    // The client chooses the id, so it is no part of what is compared.
    command.erase("id");
    typed.push_back(command);
  }
  EXPECT_EQ(typed, expected);
}

}  // namespace
}  // namespace keyseq::test
