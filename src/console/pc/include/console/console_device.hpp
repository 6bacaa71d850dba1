// The seam between the editor and the outside world. The terminal implements
// it on a real terminal; the headless console implements it on memory for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "console/command_keys.hpp"
#include "console/key_code.hpp"
#include "console/video_buffer.hpp"

namespace keyseq {

// What the device hands out for a key: the code the PC reports for it, or one
// of the editor's command keys, which the PC never reports (so that the two
// can never be taken for each other), with when and how its bytes came.
struct ConsoleKey : KeyOrCommand {
  using Clock = std::chrono::steady_clock;
  Clock::time_point readAt{};  // when the key's last bytes were read
  std::uint32_t paste = 0;     // 0: typed; else the bracketed paste it came in (see KeyDecoder)
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Waits for the next key. Before it waits with no input pending, the device
  // shows `screen` (and rings its pending bells).
  virtual ConsoleKey ReadKey(Screen& screen) = 0;

  // Gives the terminal back: idempotent, and the first step of every way out.
  virtual void Restore() = 0;

  // Writes bytes to the program's standard output (the normal screen).
  virtual void WriteStandardOutput(std::string_view bytes) = 0;

  // Ends the program with `status`. Restore() has run before.
  [[noreturn]] virtual void Exit(int status) = 0;
};

// Installs the device that ReadKeyCode and the ways out use (not owned) and
// returns the one installed before, nullptr when there was none.
ConsoleDevice* InstallConsoleDevice(ConsoleDevice* device);

}  // namespace keyseq
