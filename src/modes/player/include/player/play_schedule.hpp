// When each record of a key file is typed.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "editor/key_record.hpp"

namespace keyseq {

// How long after the first record the record with time `ticks` is due, the
// first having time `firstTicks`: (ticks - firstTicks) / 18 s, divided by
// `speed`. A time before the first's is due at once, and so is every record
// at speed 0. (A record due before the one typed before it is typed at once.)
std::chrono::microseconds DueAfterFirst(std::uint16_t firstTicks, std::uint16_t ticks,
                                        double speed);

// How long after the first record the last one is due: the play's length.
std::chrono::microseconds PlayLength(std::span<const KeyRecord> records, double speed);

}  // namespace keyseq
