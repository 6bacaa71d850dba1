// The code of a key as the PC keyboard service (INT 16h) reports it.
#pragma once

#include <cstdint>

namespace keyseq {

// High byte scan code, low byte ASCII code (0 for extended keys).
using KeyCode = std::uint16_t;

}  // namespace keyseq
