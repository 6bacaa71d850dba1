// The text of one record's row, the one formatter of it: the list page shows
// it and the text form writes it.
#pragma once

#include <cstdint>

#include "screen/key_names.hpp"
#include "system/short_string.hpp"

namespace keyseq {

// The times of a row: the ticks right-aligned in 6 columns and the seconds
// (ticks / 18 to the nearest tenth) right-aligned in 7.
using TimesText = BoundedString<13>;
TimesText Times(std::uint16_t ticks);

// How a row writes the short "Alt+" form of the key field (a name field of 11
// characters).
enum class ShortName : std::uint8_t {
  AsShown,  // as the list page shows it: its numbers one column left of the others'
  LinedUp,  // with a blank before its ASCII code, so that its numbers line up
};

// The row as code page 437 text: the key field of KeyName, then Times.
using ListRowText = BoundedString<KeyNameField::Capacity + 1 + TimesText::Capacity>;
ListRowText ListRow(std::uint8_t ascii, std::uint8_t scan, std::uint16_t ticks,
                    ShortName form = ShortName::AsShown);

}  // namespace keyseq
