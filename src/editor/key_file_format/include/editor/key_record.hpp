// One key event of the list, as it is held in memory and in the key file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyseq {

struct KeyRecord {
  std::uint8_t Ascii = 0;  // ASCII code as the keyboard service reports it; 0 for extended keys
  std::uint8_t Scan = 0;   // scan code as the keyboard service reports it
  std::uint16_t Time = 0;  // time stamp in ticks of 1/18 second

  // Both codes 0: an empty record, which ends the list for display.
  bool Empty() const { return Ascii == 0 && Scan == 0; }
  friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};
static_assert(sizeof(KeyRecord) == 4);

inline constexpr std::size_t MaxKeys = 15000;  // most records ever in use
inline constexpr std::size_t SlotCount =
    MaxKeys + 1;  // slot 15000 is the append position of a full list

}  // namespace keyseq
