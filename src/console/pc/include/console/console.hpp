// Keyboard and lifecycle services of the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_device.hpp"
#include "console/video_buffer.hpp"

namespace keyseq {

// Waits for the next key as the PC keyboard service reports it. Keys that
// service omits never arrive; Ctrl+Break arrives as 0000h. No echo.
KeyCode ReadKeyCode();

// ReadKeyCode with the time the key was read and the paste it came in.
ConsoleKey ReadPcKey();

// Waits for the next key as ReadKeyCode does, or for one of the editor's
// command keys, whichever comes first.
ConsoleKey ReadKeyOrCommand();

// Gives the terminal back, writes `banner` to the normal screen and ends the
// program with `status`.
[[noreturn]] void EndProgram(int status, std::string_view banner);

// The fatal run-time error: restores the terminal, writes
// "Runtime error NNN at SSSS:OOOO." and a line break to standard output and
// exits with status NNN. The place SSSS:OOOO is the number of the failing check
// and the source line where it failed, both in hex. Each layer numbers its own
// checks; the console's is RuntimeCheck.
enum class RuntimeCheck : std::uint16_t {
  ScreenIndex = 2,  // a cell outside the screen
};
[[noreturn]] void RuntimeError(int number, std::uint16_t check, unsigned line);
[[noreturn]] inline void RuntimeError(int number, RuntimeCheck check, unsigned line) {
  RuntimeError(number, static_cast<std::uint16_t>(check), line);
}

// The run-time error number for a failed file operation with POSIX `error`.
int FileErrorNumber(int error);

}  // namespace keyseq
