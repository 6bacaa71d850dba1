/*
 * Turns the records' tick counts into times after the first record, at 18 ticks a second
 * multiplied by the speed: from tick 100 to 136 at speed 2 is 1 s.
 */
#include "player/play_schedule.hpp"

#include <algorithm>

namespace keyseq {

std::chrono::microseconds DueAfterFirst(std::uint16_t firstTicks, std::uint16_t ticks,
                                        double speed) {
  if (speed <= 0 || ticks <= firstTicks) return std::chrono::microseconds(0);
  constexpr double TicksPerSecond = 18;
  // At most 1e9 s: a tiny speed cannot overflow the count.
  const double seconds = std::min((ticks - firstTicks) / TicksPerSecond / speed, 1e9);
  return std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

std::chrono::microseconds PlayLength(std::span<const KeyRecord> records, double speed) {
  std::chrono::microseconds length(0);
  if (records.empty()) return length;
  // Times may go backwards between records, so the largest counts, not the last.
  for (const KeyRecord& record : records) {
    length = std::max(length, DueAfterFirst(records.front().Time, record.Time, speed));
  }
  return length;
}

}  // namespace keyseq
