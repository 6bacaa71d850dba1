#include "text/key_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "console/cp437.hpp"
#include "screen/decimal.hpp"
#include "screen/list_row.hpp"
#include "system/messages.hpp"

namespace keyseq {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// `value` in decimal.
void AppendNumber(std::string& out, unsigned value) { out.append(Decimal(value).View()); }

// A file name in a comment, in UTF-8 that a terminal shows as it is: a
// control character (a line break above all, which would let a name add rows;
// a C1 control as much) and each byte that is no UTF-8 becomes '?'.
void AppendName(std::string& out, std::string_view name) {
  while (!name.empty()) {
    const std::size_t length = PrintableLength(name);
    if (length == 0) {
      out.push_back('?');
      name.remove_prefix(1);
    } else {
      out.append(name.substr(0, length));
      name.remove_prefix(length);
    }
  }
}

void AppendEndNote(std::string& out, const KeyRecord& partialSlot, const DecodedKeyFile& found) {
  switch (found.end) {
    case KeyFileEnd::Terminator:
      return;
    case KeyFileEnd::NoTerminator:
      out.append("# No terminator (two zero bytes) after the last record; a save adds it.\n");
      return;
    case KeyFileEnd::PartialRecord: {
      out.append("# After the last record: ");
      AppendNumber(out, found.partial);
      out.append(found.partial == 1 ? " byte" : " bytes");
      out.append(" of no whole record (");
      const std::array<std::uint8_t, 3> partial = {partialSlot.Ascii, partialSlot.Scan,
                                                   static_cast<std::uint8_t>(partialSlot.Time)};
      for (std::size_t i = 0; i < found.partial; ++i) {
        constexpr std::string_view HexDigits = "0123456789ABCDEF";
        if (i > 0) out.push_back(' ');
        out.push_back(HexDigits[partial[i] >> 4]);
        out.push_back(HexDigits[partial[i] & 0xF]);
      }
      out.append(
          ").\n"
          "# The editor does not count them as a record, and a save leaves them out.\n");
      return;
    }
    case KeyFileEnd::PastLimit:
      out.append(
          "# The file goes on past 60000 bytes. The editor reads its first 15000\n"
          "# records only: the rest is not listed, and a save leaves it out.\n");
      return;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The last fields of `line` (at most fields.size()), rightmost last; returns
// how many there are.
std::size_t LastFields(std::string_view line, std::span<std::string_view> fields) {
  std::size_t count = 0;
  std::size_t end = line.size();
  while (count < fields.size()) {
    while (end > 0 && IsBlank(line[end - 1])) --end;
    if (end == 0) break;
    std::size_t start = end;
    while (start > 0 && !IsBlank(line[start - 1])) --start;
    fields[fields.size() - 1 - count] = line.substr(start, end - start);
    ++count;
    end = start;
  }
  return count;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The seconds as they are written: digits, a full stop, digits.
bool IsSeconds(std::string_view text) {
  const std::size_t stop = text.find('.');
  return stop != std::string_view::npos && AllDigits(text.substr(0, stop)) &&
         AllDigits(text.substr(stop + 1));
}

// A number field of a row, or the reason it is not one.
struct NumberField {
  std::string_view what;  // "the ASCII code", ...
  unsigned max;
  const char* verb;  // "is" or "are"
};
constexpr NumberField AsciiField{"the ASCII code", 255, "is"};
constexpr NumberField ScanField{"the scan code", 255, "is"};
constexpr NumberField TicksField{"the ticks", 65535, "are"};

// Reads `text` as `field`; on failure sets `error`.
std::optional<unsigned> ReadNumber(std::string_view text, const NumberField& field,
                                   std::string& error) {
  if (!AllDigits(text)) {
    error = "not a row: ";
    error += field.what;
    error += ' ';
    error += field.verb;
    error += " not a number";
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result != std::errc() || value > field.max) {
    constexpr std::size_t Shown = 20;  // a longer number is cut short in the message
    error = field.what;
    error += ' ';
    error += text.substr(0, Shown);
    if (text.size() > Shown) error += "...";
    error += ' ';
    error += field.verb;
    error += " out of 0..";
    error += std::to_string(field.max);
    return std::nullopt;
  }
  return value;
}

// Reads one row; on failure sets `error`.
std::optional<KeyRecord> ReadRow(std::string_view line, std::string& error) {
  // The name (its last field is enough), ASCII code, scan code, ticks, seconds.
  std::array<std::string_view, 5> fields;
  if (LastFields(line, fields) < fields.size()) {
    error =
        "not a row: a row is a key name, the ASCII code, the scan code, the ticks and the"
        " seconds";
    return std::nullopt;
  }
  if (!IsSeconds(fields[4])) {
    error = "not a row: its last field, the seconds, is not a number like 0.5";
    return std::nullopt;
  }
  const std::optional<unsigned> ascii = ReadNumber(fields[1], AsciiField, error);
  if (!ascii) return std::nullopt;
  const std::optional<unsigned> scan = ReadNumber(fields[2], ScanField, error);
  if (!scan) return std::nullopt;
  const std::optional<unsigned> ticks = ReadNumber(fields[3], TicksField, error);
  if (!ticks) return std::nullopt;
  return KeyRecord{static_cast<std::uint8_t>(*ascii), static_cast<std::uint8_t>(*scan),
                   static_cast<std::uint16_t>(*ticks)};
}

bool IsEmptyLine(std::string_view line) {
  for (const char c : line) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Once `out` is longer than a piece, hands its first `before` bytes (the
// text before what was just appended) to `sink`, when there is one, and takes
// them out. Returns false when the sink does.
bool KeepWithin(std::string& out, std::size_t before, const KeyTextSink& sink) {
  if (!sink || out.size() <= KeyTextPieceBytes) return true;
  if (!sink(std::string_view(out).substr(0, before))) return false;
  out.erase(0, before);
  return true;
}

// The longest key field in UTF-8: three bytes a character at most.
constexpr std::size_t RowKeyBytes = 3 * RowKeyText::Capacity;

// The key fields of rows as UTF-8, by the codes of their key, as they were
// last made: a file holds few different keys, most of them many times. One
// slot for each ASCII code 1..255 and one for each scan code of a key of ASCII
// code 0; a slot holds the last key that falls in it.
struct RowKeySlot {
  bool made = false;
  std::uint8_t scan = 0;  // the key's scan code; its ASCII code is given by the slot
  std::uint8_t length = 0;
  std::array<char, RowKeyBytes> utf8{};
};
std::array<RowKeySlot, 512> RowKeys;
// The UTF-8 of a key field being made.
std::string RowKeyUtf8;

// The slot that holds the key field of the row of a key: RowKey in the form
// that lines up every row's numbers, as UTF-8.
const RowKeySlot& RowKeyOf(std::uint8_t ascii, std::uint8_t scan) {
  RowKeySlot& slot = RowKeys[ascii != 0 ? ascii : 256 + scan];
  if (slot.made && slot.scan == scan) return slot;
  RowKeyUtf8.clear();
  AppendCp437AsUtf8(RowKey(ascii, scan, ShortName::LinedUp).View(), RowKeyUtf8);
  slot.length = static_cast<std::uint8_t>(RowKeyUtf8.copy(slot.utf8.data(), slot.utf8.size()));
  slot.scan = scan;
  slot.made = true;
  return slot;
}

}  // namespace

void AppendKeyRow(std::string& out, const KeyRecord& record) {
  const RowKeySlot& key = RowKeyOf(record.Ascii, record.Scan);
  const TimesText times = Times(record.Time);
  // The row, its parts copied in their full widths, appended at once.
  std::array<char, 2 + RowKeyBytes + TimesText::Capacity + 1> row;
  row[0] = ' ';
  row[1] = ' ';
  std::memcpy(row.data() + 2, key.utf8.data(), key.utf8.size());
  std::size_t length = 2 + key.length;
  // The times are digits, blanks and a full stop: the same in UTF-8.
  std::memcpy(row.data() + length, times.View().data(), TimesText::Capacity);
  length += times.Size();
  row[length++] = '\n';
  out.append(row.data(), length);
}

bool AppendKeyText(std::string& out, std::span<const KeyRecord, SlotCount> slots,
                   const DecodedKeyFile& found, std::string_view name, const KeyTextSink& sink) {
  const std::span<const KeyRecord> records = slots.first(found.count);
  constexpr std::size_t RowBytes = 32;       // a row of a name in ASCII, as most are
  constexpr std::size_t CommentBytes = 512;  // the header and the notes
  out.reserve(out.size() + CommentBytes +
              (sink ? KeyTextPieceBytes + KeyTextRecordBytes : records.size() * RowBytes));
  out.append("# ");
  if (!name.empty()) {
    AppendName(out, name);
    out.append(": ");
  }
  AppendNumber(out, found.count);
  out.append(found.count == 1 ? " record\n" : " records\n");
  out.append("# Key, ASCII code, scan code, time in ticks of 1/18 s and in seconds.\n");
  bool stopped = false;
  for (const KeyRecord& record : records) {
    const std::size_t before = out.size();
    if (record.Empty() && !stopped) {
      out.append(
          "# The list page stops here: the next record has both codes 0, so the page\n"
          "# shows neither it nor any record after it.\n");
      stopped = true;
    }
    AppendKeyRow(out, record);
    if (!KeepWithin(out, before, sink)) return false;
  }
  const std::size_t before = out.size();
  AppendEndNote(out, slots[found.count], found);
  return KeepWithin(out, before, sink);
}

std::string_view KeyTextReader::Line() const {
  std::string_view line(line_.data(), length_);
  if (lines_ == 0 && line.starts_with(ByteOrderMark)) line.remove_prefix(ByteOrderMark.size());
  return line;
}

bool KeyTextReader::Feed(std::string_view piece) {
  while (read_.errorLine == 0 && !piece.empty()) {
    const std::size_t newline = piece.find('\n');
    std::string_view part = piece.substr(0, newline);
    piece.remove_prefix(newline == std::string_view::npos ? piece.size() : newline + 1);
    started_ = started_ || !part.empty();
    if (!comment_) {
      const std::size_t kept = std::min(part.size(), line_.size() - length_);
      part.copy(line_.data() + length_, kept);
      length_ += kept;
      part.remove_prefix(kept);
      // Past the kept start only a comment or blanks may go on: the fields of
      // a row all lie within it.
      if (!part.empty() && Line().starts_with('#')) {
        comment_ = true;
      } else if (!IsEmptyLine(part)) {
        Fail("not a row: a row is at most " + std::to_string(MaxRowBytes) + " bytes long");
        break;
      }
    }
    if (newline != std::string_view::npos) EndLine();
  }
  return read_.errorLine == 0;
}

const KeyTextRead& KeyTextReader::Finish() {
  if (read_.errorLine == 0 && started_) EndLine();
  return read_;
}

void KeyTextReader::EndLine() {
  const std::string_view line = Line();
  if (!comment_ && !line.starts_with('#') && !IsEmptyLine(line)) {
    const std::optional<KeyRecord> record = ReadRow(line, read_.error);
    if (!record) return Fail(std::move(read_.error));
    if (read_.count == MaxKeys) return Fail("more than 15000 records");
    records_[read_.count++] = *record;
  }
  ++lines_;
  length_ = 0;
  started_ = false;
  comment_ = false;
}

void KeyTextReader::Fail(std::string error) {
  read_.error = std::move(error);
  read_.errorLine = lines_ + 1;
}

KeyTextRead ReadKeyText(std::string_view text, std::span<KeyRecord, MaxKeys> records) {
  KeyTextReader reader(records);
  reader.Feed(text);
  return reader.Finish();
}

}  // namespace keyseq
