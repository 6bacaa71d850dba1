// Real-time recording: stamps from the headless console's clock.
#include "editor/real_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "editor_fixture.hpp"

namespace keyseq::test {
namespace {

using namespace std::chrono_literals;

TEST(RealTime, TicksOfATime) {
  const struct {
    std::chrono::nanoseconds time;
    std::uint16_t ticks;
  } rows[] = {
      {0ns, 0},
      {-1s, 0},
      {27'777'777ns, 0},  // just under 1/36 s, half a tick
      {27'777'778ns, 1},  // just over: rounds up
      {55'555'555ns, 1},
      {1s, 18},
      {3640s + 833'333'333ns, 65535},  // 65535 ticks less a little
      {3640s + 861'111'111ns, 65535},  // just under 65535.5 ticks
      {3641s, 65535},                  // past the 16 bits: capped
      {24h, 65535},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.time.count()) + " ns");
    EXPECT_EQ(TicksOf(row.time), row.ticks);
  }
}

class RealTimeTest : public EditorTest {
 protected:
  // Start-up with real time on, as `keyseq --real-time`, and the loop on the
  // script.
  std::optional<int> RunRealTime() {
    return ExitStatusOf([this] { RunEditor(editor, nullptr, FileDescriptor(), true); });
  }
  std::vector<std::uint16_t> Times() {
    std::vector<std::uint16_t> times;
    for (int i = 0; i < editor.KeyCount; ++i) times.push_back(Slot(i).Time);
    return times;
  }
};

TEST_F(RealTimeTest, EachKeyIsStampedWithTheRealTimeSinceTheOneBefore) {
  console.Wait(5s);  // before the first key: nothing to measure from
  console.Type("a");
  for (const std::chrono::nanoseconds gap :
       {std::chrono::nanoseconds(0ns), std::chrono::nanoseconds(27'777'778ns),
        std::chrono::nanoseconds(27'777'777ns), std::chrono::nanoseconds(1s),
        std::chrono::nanoseconds(2h), std::chrono::nanoseconds(1s)}) {
    console.Wait(gap);
    console.Type("b");
  }
  RunRealTime();
  // 0, +0, +1, +0, +18, +65535 (capped, the sum wraps), +18.
  EXPECT_EQ(Times(), (std::vector<std::uint16_t>{0, 0, 1, 1, 19, 18, 36}));
  EXPECT_EQ(Text(71, 80, 1), " real time");
}

TEST_F(RealTimeTest, KeysOfOnePasteComeTogether) {
  console.Type("a");
  console.Wait(1s);
  console.Paste("bcd");
  console.Wait(500ms);
  console.Paste("ef");  // another paste: its first key measures the pause
  console.Wait(2s);
  console.Type("g");
  RunRealTime();
  EXPECT_EQ(Times(), (std::vector<std::uint16_t>{0, 18, 18, 18, 27, 27, 63}));
}

TEST_F(RealTimeTest, TheToggleAndInsert) {
  Start();
  Loop({keys::F5, PlainKeyCode('4'), keys::Enter});  // a fixed step of 4
  console.Type("a");
  console.Wait(1s);
  console.Type("b");  // real time off: the fixed step
  console.Command(CommandKey::RealTimeToggle);
  console.Wait(3s);
  console.Type("c");  // the first key since real time went on: step 0
  console.Wait(2s);
  console.Keys({keys::Ins, LetterKey('d')});  // Ins: step 0, and measured from
  console.Key(keys::Down);
  console.Wait(1s);
  console.Type("e");
  console.Command(CommandKey::RealTimeToggle);
  console.Wait(1s);
  console.Type("f");
  Loop({});
  EXPECT_EQ(Times(), (std::vector<std::uint16_t>{0, 4, 4, 4, 22, 26}));
  EXPECT_EQ(Text(71, 80, 1), std::string(10, ' '));
}

}  // namespace
}  // namespace keyseq::test
