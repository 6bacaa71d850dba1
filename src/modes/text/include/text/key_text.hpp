// The text form of a key file: one line per record in the list page's
// columns, and the records read back from such text. Pure: no I/O.
//
// A text is a sequence of lines. A line whose first character is '#' is a
// comment and a line of blanks is empty; both are skipped. Every other line is
// a row of fields parted by blanks (spaces, tabs; a carriage return counts as
// a blank). The last four fields of a row are the ASCII code, the scan code and
// the time in ticks, each in decimal, and the time in seconds (digits, a full
// stop, digits; not checked against the ticks). The fields before them, one at
// least, are the key's name, which reading ignores: counting from the right
// keeps a name that holds blanks or digits ("Ctrl 2", "Alt 5") apart from the
// numbers. Rows are written indented by two blanks, so that the row of the
// key # never starts with '#'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "editor/key_file_format.hpp"
#include "editor/key_record.hpp"

namespace keyseq {

// Takes a piece of a text as it is written, and returns whether it could.
using KeyTextSink = std::function<bool(std::string_view piece)>;

// The longest piece AppendKeyText hands to its sink, but for a header whose
// name alone is longer: a pipe's capacity, so that a piece written to a pipe
// whose reader has kept up goes in whole, without waiting for the reader.
inline constexpr std::size_t KeyTextPieceBytes = 65536;
// The most one record adds to the text: its row (the longest has twelve
// characters of three bytes in UTF-8) and the note before the first empty
// record.
inline constexpr std::size_t KeyTextRecordBytes = 256;

// Appends the text of a key file to `out`: a comment header with `name` (when
// not empty) and the count, one row per record, a comment before the first
// record with both codes 0 (where the list page stops showing records) and
// one after the rows for any end but the terminator, saying what the editor
// does with it. `slots` and `found` are what DecodeKeyFile gave: the records
// are the first found.count slots, a partial record's bytes start the next.
// With a `sink`, whenever a record's text would take `out` past
// KeyTextPieceBytes, what `out` holds before it goes to the sink and is taken
// out of `out`; the rest stays in `out`. Returns false as soon as the
// sink does.
bool AppendKeyText(std::string& out, std::span<const KeyRecord, SlotCount> slots,
                   const DecodedKeyFile& found, std::string_view name,
                   const KeyTextSink& sink = {});

// Appends one row and its line break: two blanks, the key field of the list
// page as UTF-8 (the short "Alt+" name padded to 12 columns, so that the
// numbers of every row line up), the ticks in 6 columns and the seconds in 7.
void AppendKeyRow(std::string& out, const KeyRecord& record);

// The outcome of reading a text: the rows read, or the first line that is
// wrong and what is wrong with it.
struct KeyTextRead {
  std::size_t count = 0;      // rows stored, in order, from the start of the records
  std::size_t errorLine = 0;  // 1-based; 0 when the whole text was read
  std::string error;          // what is wrong on errorLine, without the line number
};

// The longest line read as a row: far more than any row written. Past it a
// line that is no comment must hold nothing but blanks.
inline constexpr std::size_t MaxRowBytes = 4096;

// Reads a text given in pieces of any size, keeping no more of it than one
// row: a comment or the blanks at the end of a line may be as long as they
// are. The same text gives the same outcome however it is cut.
class KeyTextReader {
 public:
  // The rows go to `records`, in order from the start.
  explicit KeyTextReader(std::span<KeyRecord, MaxKeys> records) : records_(records) {}

  // Reads the next piece of the text. Returns false once the text is known to
  // be wrong: what follows cannot change that and is ignored.
  bool Feed(std::string_view piece);

  // Reads the last line, which needs no line break, and gives the outcome.
  const KeyTextRead& Finish();

 private:
  // The line so far, without a byte order mark at the start of the text.
  std::string_view Line() const;
  void EndLine();
  void Fail(std::string error);

  std::span<KeyRecord, MaxKeys> records_;
  KeyTextRead read_;
  std::size_t lines_ = 0;                 // lines ended so far
  std::array<char, MaxRowBytes> line_{};  // the start of the line being read
  std::size_t length_ = 0;                // bytes of it in line_
  bool started_ = false;                  // the line being read has a byte
  bool comment_ = false;                  // it is a comment longer than line_, skipped to its end
};

// Reads the rows of `text` into `records`. A row with a code outside 0..255,
// ticks outside 0..65535 or beyond the 15000th, or a line that is not a row,
// ends the reading with an error. A UTF-8 byte order mark at the start is
// skipped.
KeyTextRead ReadKeyText(std::string_view text, std::span<KeyRecord, MaxKeys> records);

}  // namespace keyseq
