// keyseq --keys: a plain, line-by-line check of what the terminal sends for
// each key pressed and what keyseq records for it, for users whose terminal or
// desktop swallows a key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/key_decoder.hpp"

namespace keyseq {

// Takes the terminal on standard input and output as the editor does, but
// without the full screen: raw input, bracketed paste and the key protocol
// handshake. Writes a first line naming the protocol in force and what the
// terminal answered to the start-up queries, then a line for each key:
// the bytes the terminal sent, the key event decoded and the code keyseq
// records with its name as the list page shows it, or why it records nothing.
// Three Esc presses in a row end it. The terminal is given back on every way
// out; a signal that ends the program ends it by that signal.
// Pre: standard input and output are a terminal; nothing else took it.
// Returns the exit status: 0, or 2 when the terminal cannot be set up (the
// reason on standard error).
int RunKeyCheck();

// What the key check shows for `input`, which the decoder made of `bytes`
// while `protocol` was in force. Text in UTF-8, without line breaks.
struct KeyCheckEntry {
  std::string line;             // the bytes, the key event, the code recorded or "nothing"
  std::string why;              // why it records nothing; empty when it records a code
  std::string_view alike = {};  // the keys the terminal sends the same bytes for, if any
};
KeyCheckEntry DescribeKey(std::span<const std::uint8_t> bytes, const DecodedInput& input,
                          KeyProtocol protocol);

}  // namespace keyseq
