#include "screen/list_row.hpp"

#include "screen/decimal.hpp"

namespace keyseq {

TimesText Times(std::uint16_t ticks) {
  TimesText times;
  AppendDecimal(times, ticks, 6);
  // Rounded to the nearest tenth of ticks / 18; never exactly halfway for
  // whole ticks (10 * ticks is never an odd multiple of 9), so integer
  // arithmetic gives the same figure as floating point.
  const unsigned tenths = (10u * ticks + 9u) / 18u;
  AppendDecimal(times, tenths / 10u, 5);
  times.Append('.');
  times.Append(static_cast<char>('0' + tenths % 10u));
  return times;
}

RowKeyText RowKey(std::uint8_t ascii, std::uint8_t scan, ShortName form) {
  const KeyNameField field = KeyName(ascii, scan);
  RowKeyText key(field.View());
  // The short form's name field ends in its ASCII code, 0, at column 11.
  constexpr std::size_t ShortField = 11 + 4;
  if (form == ShortName::LinedUp && field.Size() == ShortField) key.Insert(10, ' ');
  return key;
}

ListRowText ListRow(std::uint8_t ascii, std::uint8_t scan, std::uint16_t ticks) {
  ListRowText row(RowKey(ascii, scan).View());
  row.Append(Times(ticks).View());
  return row;
}

}  // namespace keyseq
