// The command-line conversions between key files and their text form, which
// need no terminal:
//   keyseq --to-text [FILE...]           each key file as text on standard output
//   keyseq --from-text [TEXT] [-o FILE]  the text as a key file, to FILE or standard output
// A missing FILE or TEXT, or "-", is standard input; "-o -" is standard output.
#pragma once

#include <optional>
#include <string_view>

namespace keyseq {

// Runs the conversion that the command line asks for with --to-text or
// --from-text (an option before any "--") and returns its exit status: 0; 1
// when a file cannot be read or written or the text is wrong; 2 for a bad
// command line. Returns nullopt when the command line asks for no conversion.
// --help and --version print `usage` and `version` instead.
std::optional<int> RunTextCommand(int argc, char** argv, std::string_view usage,
                                  std::string_view version);

}  // namespace keyseq
