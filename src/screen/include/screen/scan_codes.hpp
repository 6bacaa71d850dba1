// Scan codes of the keys the editor and its fields act on, as the PC keyboard
// service reports them (the high byte of a KeyCode).
#pragma once

#include <cstdint>

#include "console/console_device.hpp"

namespace keyseq::scan {

inline constexpr std::uint8_t Esc = 0x01;
inline constexpr std::uint8_t F2 = 0x3C;
inline constexpr std::uint8_t F5 = 0x3F;
inline constexpr std::uint8_t Up = 0x48;
inline constexpr std::uint8_t Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D;
inline constexpr std::uint8_t Down = 0x50;
inline constexpr std::uint8_t Insert = 0x52;
inline constexpr std::uint8_t Delete = 0x53;

}  // namespace keyseq::scan

namespace keyseq {

constexpr std::uint8_t ScanOf(KeyCode code) { return static_cast<std::uint8_t>(code >> 8); }
constexpr std::uint8_t AsciiOf(KeyCode code) { return static_cast<std::uint8_t>(code & 0xFF); }

}  // namespace keyseq
