// Plays a key file into a running QEMU machine through its QMP socket, key by
// key at the recorded times, so that the BIOS keyboard service inside reports
// the codes the file holds.
#pragma once

#include <chrono>
#include <string>

#include "player/qmp_client.hpp"

namespace keyseq {

struct PlaySettings {
  std::string file;      // the key file
  std::string socket;    // QEMU's QMP socket
  double speed = 1;      // times as fast as recorded; 0 types without waiting
  bool strict = false;   // refuse a file with a record that no key types
  bool numLock = false;  // the guest's Num Lock is on (Caps Lock is always taken as off)
  // How long the guest may take no key while its BIOS buffer is full; 0: no limit.
  std::chrono::milliseconds timeout{0};
  QmpTimeouts timeouts{};
};

// Plays `options.file` and returns the exit status: 0 when every record that
// a key gives was typed (the others are reported with their numbers and
// skipped), 1 when the file cannot be read, with `strict` when a record
// cannot be typed, and when QEMU cannot be reached, refuses a command, goes
// away or stops the machine (the last record typed is named), and when the
// guest takes no key for `timeout`. Messages go to standard error, where the
// progress is shown while it is a terminal, without ever waiting for it; a
// guest that takes no key for 10 s is named there. SIGINT, SIGTERM and SIGHUP
// stop the play at once, whatever it waits for (a command QEMU got has typed
// its keys whole or not at all); the program then ends by that signal. No key
// is ever left held down.
int PlayKeyFile(const PlaySettings& options);

}  // namespace keyseq
