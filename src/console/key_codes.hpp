// Maps a key event to the KeyCode the PC keyboard service would report.
#pragma once

#include <optional>

#include "console/console_device.hpp"
#include "console/key_decoder.hpp"

namespace keyseq {

// The KeyCode for `event`, or nullopt when the PC service would not report it.
std::optional<KeyCode> ToKeyCode(const KeyEvent& event);

}  // namespace keyseq
