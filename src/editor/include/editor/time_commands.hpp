// Right arrow: set the time of the record under the bar; F5: set the time step.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/key_list.hpp"
#include "system/short_string.hpp"

namespace keyseq {

void SetTimeCommand(EditorState& editor);

// The number fields of the editor's dialogs. EditNumber edits `value`,
// offered in decimal with no leading blanks, in a digits-only field of five
// at column x, row y, and hides the text cursor again; it returns the text
// entered, or nothing after Esc. NumberUpTo gives the value of `text` when it
// is one to five decimal digits (leading zeros allowed) whose value, taken
// whole, is at most `max`; the empty text is not a number.
std::optional<ShortString> EditNumber(int x, int y, std::uint16_t value);
std::optional<std::uint16_t> NumberUpTo(std::string_view text, std::uint32_t max);
void TimeStepDialog(EditorState& editor);

}  // namespace keyseq
