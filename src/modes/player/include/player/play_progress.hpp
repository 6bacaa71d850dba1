// The progress line shown on standard error while playing to a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "editor/key_record.hpp"

namespace keyseq {

// The line for record `number` (counted from 1) of `count`, with its key
// field as the list page shows it and the time since the first record against
// the play's length: "record 2 of 5: a         97  30   0.2 s of 0.7 s".
// `waiting` adds that the guest has keys to read first.
std::string ProgressLine(std::size_t number, std::size_t count, const KeyRecord& record,
                         std::chrono::microseconds elapsed, std::chrono::microseconds length,
                         bool waiting);

// Shows a progress line on standard error when that is a terminal, each
// change in one write, cut to the terminal's width, and clears it again; the
// messages of the play go in its place. No write waits for the terminal: it
// writes through a descriptor of its own that does not block (the terminal's
// other users keep theirs as it is), and while the terminal takes nothing, a
// newer line replaces the one not yet begun; what was begun, and every
// message, goes whole once the terminal takes output again.
class ProgressDisplay {
 public:
  ProgressDisplay();
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void Show(std::string_view line);
  // Removes the line.
  void Clear();
  // Writes "keyseq: " and `text` (its control characters made visible) and a
  // line break in the line's place; where standard error is no terminal, as
  // every message is written.
  void Message(std::string_view text);
  // Waits until the terminal has taken everything (a signal with its default
  // action ends the wait as it ends the program).
  void Drain();

 private:
  // Writes what the terminal takes now; true once nothing is left.
  bool Flush();

  int fd_ = -1;          // standard error's terminal, opened non-blocking; -1: no terminal
  bool shown_ = false;   // a line is shown, or will be once written
  std::string current_;  // the bytes of the line shown
  std::string begun_;    // the rest of a write begun, then messages: these go whole
  std::string line_;     // the latest line's bytes, not yet begun
};

}  // namespace keyseq
