// The bytes of KSPLAY.COM, assembled from src/dos/ksplay.asm and embedded at
// build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyseq {

extern const std::uint8_t DosPlayerBytes[];
extern const std::size_t DosPlayerSize;

}  // namespace keyseq
