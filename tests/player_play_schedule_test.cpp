#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/play_schedule.hpp"

namespace keyseq::test {
namespace {

using std::chrono::microseconds;

TEST(PlaySchedule, RecordsAreDueAtTheirTimesAfterTheFirst) {
  struct Row {
    std::uint16_t first, ticks;
    double speed;
    long long due;  // microseconds
  };
  const Row rows[] = {
      {0, 0, 1, 0},
      {0, 18, 1, 1'000'000},         // 18 ticks a second
      {100, 109, 1, 500'000},        // counted from the first record
      {0, 18, 10, 100'000},          // ten times as fast
      {0, 9, 0.5, 1'000'000},        // half as fast
      {0, 65535, 1, 3'640'833'333},  // the longest time a file holds
      {0, 18, 0, 0},                 // speed 0: no waiting at all
      {0, 65535, 0, 0},
      {100, 50, 1, 0},                         // before the first: at once
      {0, 18, 1e-300, 1'000'000'000'000'000},  // at most 1e9 s
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + " -> " + std::to_string(row.ticks) + " at speed " +
                 std::to_string(row.speed));
    EXPECT_EQ(DueAfterFirst(row.first, row.ticks, row.speed).count(), row.due);
  }
}

TEST(PlaySchedule, TheLengthIsTheLatestDueTime) {
  const std::vector<KeyRecord> records = {
      {0x61, 0x1E, 36}, {0x62, 0x30, 90}, {0x63, 0x2E, 54}, {0x64, 0x20, 0}};
  EXPECT_EQ(PlayLength(records, 1), microseconds(3'000'000));
  EXPECT_EQ(PlayLength(records, 2), microseconds(1'500'000));
  EXPECT_EQ(PlayLength(records, 0), microseconds(0));
  EXPECT_EQ(PlayLength(std::vector<KeyRecord>{{0x61, 0x1E, 500}}, 1), microseconds(0));
}

}  // namespace
}  // namespace keyseq::test
