// A QEMU PC booted from the key echo boot sector (bios/key_echo.asm) or its
// slow form, for the tests and the benchmarks that type into a real BIOS: its
// serial port read into a buffer by a thread of its own, its QMP socket free
// for the player, a second one for the caller's own commands.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "temp_dir.hpp"

namespace keyseq::test {

// What the boot sector writes first, once it reads keys.
inline constexpr std::string_view GuestReady = "KS>";
// The boot sector writes three bytes a key: ASCII code, scan code, and the
// BIOS keyboard flags, in which bit 5 is Num Lock and bit 6 Caps Lock.
inline constexpr std::size_t GuestBytesPerKey = 3;

class GuestMachine {
 public:
  // Boots `image` with its files in `dir`: under KVM where /dev/kvm can be
  // opened, else under TCG.
  GuestMachine(const TempDir& dir, const char* image);
  ~GuestMachine();

  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  // Why QEMU could not start, or "" when it runs.
  const std::string& Failure() const { return failure_; }
  // "kvm" or "tcg".
  const char* Accelerator() const { return accelerator_; }
  std::string QmpSocket() const { return dir_ / "qmp.sock"; }
  // A second QMP socket, for the caller's own commands while the player has the first.
  std::string ControlSocket() const { return dir_ / "control.sock"; }

  // Waits until the serial port has given `count` bytes; returns all it gave.
  std::string WaitForSerial(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void ReadSerial();

  const TempDir& dir_;
  const char* accelerator_;
  std::string failure_;
  pid_t qemu_ = -1;
  int listener_ = -1;
  int serial_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string serial_bytes_;
};

}  // namespace keyseq::test
