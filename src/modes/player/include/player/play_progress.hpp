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
// change in one write, cut to the terminal's width, and clears it again.
class ProgressDisplay {
 public:
  ProgressDisplay();
  ~ProgressDisplay() { Clear(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void Show(std::string_view line);
  // Removes the line, so that a message can be written in its place.
  void Clear();

 private:
  void Write(std::string_view bytes);

  bool enabled_ = false;
  bool shown_ = false;
  std::string written_;  // the line's bytes as last written
};

}  // namespace keyseq
