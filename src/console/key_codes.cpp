// Placeholder until the key table lands.
#include "console/key_codes.hpp"
namespace keyseq {
std::optional<KeyCode> ToKeyCode(const KeyEvent&) { return std::nullopt; }
}  // namespace keyseq
