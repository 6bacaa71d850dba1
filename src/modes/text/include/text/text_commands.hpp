// The command-line conversions between key files and their text form, which
// need no terminal:
//   keyseq --to-text [FILE...]           each key file as text on standard output
//   keyseq --from-text [TEXT] [-o FILE]  the text as a key file, to FILE or standard output
// A missing FILE or TEXT, or "-", is standard input; "-o -" is standard output.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace keyseq {

// What a conversion is asked to do.
struct TextSettings {
  enum class Direction : std::uint8_t { ToText, FromText };
  Direction direction = Direction::ToText;
  // The key files to show (ToText), or the one text to read (FromText, at
  // most one name); none is standard input.
  std::vector<std::string_view> names;
  // FromText: the key file to write (a name the editor can save under, not
  // empty); null or "-" is standard output.
  const char* output = nullptr;
};

// Runs the conversion and returns its exit status: 0; 1 when a file cannot be
// read or written or the text is wrong; 2 when standard output is a terminal
// and no key file is named to write.
int RunTextCommand(const TextSettings& settings);

}  // namespace keyseq
