// The text of the key check (keyseq --keys): what it says of each key the
// terminal sends, and of the key protocol the terminal was put in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/key_decoder.hpp"
#include "console/key_protocol.hpp"

namespace keyseq {

// What the check shows for `input`, which the decoder made of `bytes` while
// `protocol` was in force. Text in UTF-8, without line breaks.
struct KeyCheckEntry {
  std::string line;             // the bytes, the key event, the code recorded or "nothing"
  std::string why;              // why it records nothing; empty when it records a code
  std::string_view alike = {};  // the keys the terminal sends the same bytes for, if any
};
KeyCheckEntry DescribeKey(std::span<const std::uint8_t> bytes, const DecodedInput& input,
                          KeyProtocol protocol);

// Bytes as they can be read: printable ASCII as it is, the backslash doubled,
// ESC as \e and every other byte as \xNN.
std::string BytesText(std::span<const std::uint8_t> bytes);

// What the terminal answered to the start-up queries: each reply's bytes as
// BytesText gives them, empty when none came.
struct StartupReplies {
  std::string kittyFlags;
  std::string deviceAttributes;
  std::string modifyOtherKeys;
};

// The check's first line (the key protocol in force, the replies, how to end)
// and the heads of its columns, each ending in "\r\n".
std::string DescribeStart(KeyProtocolHandshake::State state, const StartupReplies& replies);

}  // namespace keyseq
