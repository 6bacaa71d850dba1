// The proof against a real BIOS: the real program plays a key file into a real
// QEMU PC whose boot sector (bios/key_echo.asm) reads every key through the
// BIOS keyboard service, INT 16h function 00h, and writes what it gets to the
// serial port. The codes that come back must be the file's, in its order. The
// file holds every code of the PC key table that a key combination gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "console/key_codes.hpp"
#include "guest_machine.hpp"
#include "player/key_strokes.hpp"
#include "player/qmp_client.hpp"
#include "temp_dir.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

// Bits of the BIOS keyboard flags, the third byte the guest writes a key.
constexpr std::uint8_t NumLockFlag = 0x20;
constexpr std::uint8_t CapsLockFlag = 0x40;

// Codes of the PC key table that SeaBIOS, the BIOS of QEMU's PC, does not
// report: Ctrl+Print Screen gives nothing there, while the PC BIOS reports
// 7200.
constexpr KeyCode NotReportedBySeaBios[] = {0x7200};

std::string Hex(KeyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

// Every code that a key combination gives with Num Lock `numLock`, in order,
// but those SeaBIOS does not report; `keep` picks among them by their keys.
template <typename Keep>
std::vector<KeyCode> ChordCodes(bool numLock, Keep keep) {
  std::vector<KeyCode> codes;
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    const auto key = static_cast<KeyCode>(code);
    const std::optional<KeyStrokes> strokes = StrokesFor(key, numLock);
    if (!strokes || strokes->kind != KeyStrokes::Kind::Chord || !keep(*strokes)) continue;
    if (std::ranges::find(NotReportedBySeaBios, key) != std::end(NotReportedBySeaBios)) continue;
    codes.push_back(key);
  }
  // Ctrl+Break (0000) in the middle, so that keys follow it.
  if (codes.size() > 2 && codes.front() == 0x0000) {
    std::rotate(codes.begin(), codes.begin() + 1, codes.begin() + codes.size() / 2);
  }
  return codes;
}

Bytes KeyFileOf(const std::vector<KeyCode>& codes) {
  Bytes bytes;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    bytes.insert(
        bytes.end(),
        {static_cast<std::uint8_t>(codes[i] & 0xFF), static_cast<std::uint8_t>(codes[i] >> 8),
         static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)});
  }
  return bytes + Bytes{0, 0};
}

// The codes the guest reported, from byte `from` of its serial output on.
std::vector<KeyCode> ReportedCodes(const std::string& serial, std::size_t from) {
  std::vector<KeyCode> codes;
  for (std::size_t i = from; i + GuestBytesPerKey <= serial.size(); i += GuestBytesPerKey) {
    codes.push_back(static_cast<KeyCode>(static_cast<std::uint8_t>(serial[i + 1]) << 8 |
                                         static_cast<std::uint8_t>(serial[i])));
  }
  return codes;
}

// Plays `codes` into `guest` at speed 0 and checks that its BIOS reports them
// in order, with Num Lock as `numLock` says and Caps Lock off. `echoed` is
// where the guest's serial output stands before.
void PlayAndCompare(GuestMachine& guest, const TempDir& dir, const std::vector<KeyCode>& codes,
                    bool numLock, std::size_t& echoed) {
  ASSERT_FALSE(codes.empty());
  const std::string file = dir / (numLock ? "numlock-on.keys" : "numlock-off.keys");
  WriteFile(file, KeyFileOf(codes));
  const ProgramRun run = RunProgram({KEYSEQ_BINARY, "--play", file, "--qmp", guest.QmpSocket(),
                                     "--speed", "0", "--numlock", numLock ? "on" : "off"},
                                    {.timeout = 60s});
  ASSERT_TRUE(run.exited && run.status == 0) << run;
  EXPECT_EQ(run.err, "");
  const std::size_t end = echoed + GuestBytesPerKey * codes.size();
  const std::string serial = guest.WaitForSerial(end, 10s);
  // Each key the guest reported, against the code of the record it was for.
  std::vector<std::string> differences;
  std::size_t key = 0;
  for (std::size_t i = echoed; i + GuestBytesPerKey <= serial.size();
       i += GuestBytesPerKey, ++key) {
    const auto reported = static_cast<KeyCode>(static_cast<std::uint8_t>(serial[i + 1]) << 8 |
                                               static_cast<std::uint8_t>(serial[i]));
    const auto flags = static_cast<std::uint8_t>(serial[i + 2]);
    const std::string record = key < codes.size() ? Hex(codes[key]) : "no record";
    if (key >= codes.size() || reported != codes[key]) {
      differences.push_back("key " + std::to_string(key + 1) + ": " + record + " reported as " +
                            Hex(reported));
    }
    if (((flags & NumLockFlag) != 0) != numLock || (flags & CapsLockFlag) != 0) {
      differences.push_back("key " + std::to_string(key + 1) + " (" + record +
                            "): Num Lock or Caps Lock as they should not be");
    }
  }
  if (key < codes.size()) {
    differences.push_back("record " + std::to_string(key + 1) + " (" + Hex(codes[key]) +
                          ") and the " + std::to_string(codes.size() - key - 1) +
                          " after it: not reported");
  }
  for (const std::string& difference : differences) ADD_FAILURE() << difference;
  echoed = serial.size();
}

bool IsGreyOrKeypadKey(std::string_view qcode) {
  constexpr std::string_view Grey[] = {"home", "up",   "pgup", "left",   "right",
                                       "end",  "down", "pgdn", "insert", "delete"};
  return qcode.substr(0, 3) == "kp_" || std::ranges::find(Grey, qcode) != std::end(Grey);
}

TEST(PlayerBios, TheBiosReportsEveryCodeAsTheFileHoldsIt) {
  TempDir dir;
  GuestMachine guest(dir, KEY_ECHO_IMAGE);
  if (!guest.Failure().empty()) GTEST_SKIP() << "QEMU cannot start: " << guest.Failure();
  const std::string ready = guest.WaitForSerial(GuestReady.size(), 60s);
  ASSERT_EQ(ready.substr(0, GuestReady.size()), GuestReady) << "the boot sector did not start";
  std::size_t echoed = GuestReady.size();

  const std::vector<KeyCode> numLockOff = ChordCodes(false, [](const KeyStrokes&) { return true; });
  const std::vector<KeyCode> numLockOn =
      ChordCodes(true, [](const KeyStrokes& s) { return IsGreyOrKeypadKey(s.key); });
  // Between them, the two files hold every code a key combination gives.
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    const auto key = static_cast<KeyCode>(code);
    const bool altKeypadEntry = (key >> 8) == 0 && key != 0x0000;  // SeaBIOS has none
    if (altKeypadEntry || !IsReportedKeyCode(key) ||
        std::ranges::find(NotReportedBySeaBios, key) != std::end(NotReportedBySeaBios)) {
      continue;
    }
    EXPECT_TRUE(std::ranges::find(numLockOff, key) != numLockOff.end() ||
                std::ranges::find(numLockOn, key) != numLockOn.end())
        << Hex(key);
  }

  // Num Lock off, as the BIOS starts: every code.
  PlayAndCompare(guest, dir, numLockOff, false, echoed);

  // The test presses Num Lock, which the BIOS then shows in its flags with
  // every key, and plays what is typed on the grey keys and the keypad.
  {
    QmpClient qmp(guest.QmpSocket());
    qmp.Execute("send-key", {{"keys", {{{"type", "qcode"}, {"data", "num_lock"}}}}});
  }
  PlayAndCompare(guest, dir, numLockOn, true, echoed);
}

TEST(PlayerBios, AMachineStoppedDuringThePlayEndsItAndGetsEveryKeyTypedBefore) {
  TempDir dir;
  GuestMachine guest(dir, KEY_ECHO_IMAGE);
  if (!guest.Failure().empty()) GTEST_SKIP() << "QEMU cannot start: " << guest.Failure();
  ASSERT_EQ(guest.WaitForSerial(GuestReady.size(), 60s).substr(0, GuestReady.size()), GuestReady);
  // Letters with and without Shift (a stop may fall inside a chord), but no z.
  std::vector<KeyCode> codes;
  for (int i = 0; i < 1000; ++i) {
    const auto letter = static_cast<std::uint8_t>('a' + i % 25);
    constexpr KeyCode Lower[] = {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267,
                                 0x2368, 0x1769, 0x246A, 0x256B, 0x266C, 0x326D, 0x316E,
                                 0x186F, 0x1970, 0x1071, 0x1372, 0x1F73, 0x1474, 0x1675,
                                 0x2F76, 0x1177, 0x2D78, 0x1579};
    const KeyCode code = Lower[letter - 'a'];
    codes.push_back(i % 3 == 2 ? static_cast<KeyCode>(code - 0x20) : code);  // Shift
  }
  WriteFile(dir / "long.keys", KeyFileOf(codes));
  ChildProcess child(
      {KEYSEQ_BINARY, "--play", dir / "long.keys", "--qmp", guest.QmpSocket(), "--speed", "0"});
  QmpClient control(guest.ControlSocket());
  guest.WaitForSerial(GuestReady.size() + 20 * GuestBytesPerKey, 30s);
  control.Execute("stop");
  const ProgramRun run = child.Finish(30s);
  ASSERT_TRUE(run.exited && run.status == 1) << run;
  // "... the last record typed was N" or "... typed whole was N".
  const std::size_t number = run.err.find_last_of(' ');
  ASSERT_NE(number, std::string::npos) << run.err;
  const std::size_t lastTyped = std::stoul(run.err.substr(number + 1));
  const bool partly = run.err.find("as this record was typed") != std::string::npos;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  ASSERT_GE(lastTyped, 20u) << run.err;
  ASSERT_LT(lastTyped, codes.size()) << run.err;

  // Once the machine runs again it gets what QEMU still had; then the test's own z.
  control.Execute("cont");
  control.Execute("send-key", {{"keys", {{{"type", "qcode"}, {"data", "z"}}}}});
  std::string serial;
  for (std::size_t want = GuestReady.size() + GuestBytesPerKey;; want += GuestBytesPerKey) {
    serial = guest.WaitForSerial(want, 10s);
    ASSERT_GE(serial.size(), want) << "the z did not come";
    if (ReportedCodes(serial, GuestReady.size()).back() == 0x2C7A) break;
  }
  std::vector<KeyCode> reported = ReportedCodes(serial, GuestReady.size());
  reported.pop_back();  // the z
  // Every record typed, in order, and nothing after them but what may be left
  // of the record the stop fell in.
  ASSERT_GE(reported.size(), lastTyped);
  EXPECT_EQ(std::vector<KeyCode>(reported.begin(), reported.begin() + static_cast<long>(lastTyped)),
            std::vector<KeyCode>(codes.begin(), codes.begin() + static_cast<long>(lastTyped)))
      << run.err;
  EXPECT_LE(reported.size(), lastTyped + (partly ? 1 : 0)) << run.err;
}

TEST(PlayerBios, AProgramThatReadsKeysSlowlyGetsEveryKey) {
  // The guest reads about 18 keys a second; keyseq types 100 as fast as it may.
  TempDir dir;
  GuestMachine guest(dir, SLOW_KEY_ECHO_IMAGE);
  if (!guest.Failure().empty()) GTEST_SKIP() << "QEMU cannot start: " << guest.Failure();
  ASSERT_EQ(guest.WaitForSerial(GuestReady.size(), 60s).substr(0, GuestReady.size()), GuestReady);
  std::vector<KeyCode> codes;
  for (KeyCode letter = 0; letter < 100; ++letter) {
    const KeyCode row[] = {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1245, 0x2166, 0x2247, 0x2368};
    codes.push_back(row[letter % 8]);
  }
  std::size_t echoed = GuestReady.size();
  PlayAndCompare(guest, dir, codes, false, echoed);
}

}  // namespace
}  // namespace keyseq::test
