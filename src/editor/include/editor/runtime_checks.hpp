// The editor's run-time checks: the number each gives as SSSS in the fatal
// report "Runtime error NNN at SSSS:OOOO." (the console numbers its own).
#pragma once

#include <cstdint>

#include "console/console.hpp"

namespace keyseq {

enum class EditorCheck : std::uint16_t {
  ListIndex = 1,     // an index into the key list
  KeyFileRead = 3,   // reading the key file
  KeyFileClose = 4,  // closing the key file
};

// The fatal run-time error for a failed editor check at source line `line`.
[[noreturn]] inline void RuntimeError(int number, EditorCheck check, unsigned line) {
  RuntimeError(number, static_cast<std::uint16_t>(check), line);
}

}  // namespace keyseq
