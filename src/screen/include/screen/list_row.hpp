// The text of one record's row, the one formatter of it: the list page shows
// it, and the text form writes its two parts, RowKey and Times, as UTF-8.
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

// The start of a row, before its times, as code page 437 text: the key field
// of KeyName, written in `form`.
using RowKeyText = BoundedString<KeyNameField::Capacity + 1>;
RowKeyText RowKey(std::uint8_t ascii, std::uint8_t scan, ShortName form = ShortName::AsShown);

// The row as the list page shows it, in code page 437: RowKey as shown, then
// Times.
using ListRowText = BoundedString<RowKeyText::Capacity + TimesText::Capacity>;
ListRowText ListRow(std::uint8_t ascii, std::uint8_t scan, std::uint16_t ticks);

}  // namespace keyseq
