// Messages on standard error: the start-up's refusals and the emergency
// save's report. Outside text in them (a file name, an argument) is shown
// with its control characters made visible, so that it cannot command the
// terminal.
#pragma once

#include <cstddef>
#include <string_view>

#include "system/short_string.hpp"

namespace keyseq {

using MessageText = BoundedString<1024>;

// The length of the printable character that `text` (not empty) starts with:
// a printable ASCII character, or a valid UTF-8 sequence of a character from
// U+00A0 on. 0 for a control (C0, DEL, C1) and for bytes that are no UTF-8.
std::size_t PrintableLength(std::string_view text);

// `text` as a message may show it: printable characters (ASCII and valid
// UTF-8 above the C1 controls) as they are, a backslash as \\, and every other
// byte as a backslash and three octal digits (ESC as \033). A text whose form
// is longer than 1024 bytes is shortened to its start and its end with "…"
// between, never in the middle of a character or an escape.
MessageText Visible(std::string_view text);

// Writes "keyseq: ", `text`, Visible(`outside`), `rest`, ": " and the text
// of the errno value `error` when it is not 0, and a line break to standard
// error, 1024 bytes at most: the reason is always kept whole, and outside
// text is shortened as Visible shortens it to what room is left (the
// program's own words are cut, on a character boundary, only when they alone
// are too long). Best effort: standard error may be gone.
void ReportMessage(std::string_view text, std::string_view outside = {}, std::string_view rest = {},
                   int error = 0);

}  // namespace keyseq
