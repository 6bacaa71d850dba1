/*
 * Checks that key records written as lines of text read back as the same records, and that the
 * text agrees with the list page on the screen. Small helpers build a text from records and read
 * it back, both in one go and cut into pieces, so that nearly every reading check also covers
 * input arriving in fragments. The writing tests cover the rows, the header, the notes on how a
 * key file ends and the delivery in pieces to a sink. The reading tests cover which fields count,
 * the line number and message of an error, and the limits on row length and record count.
 */
#include "text/key_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "editor/main_loop.hpp"
#include "editor_fixture.hpp"
#include "printable.hpp"

namespace keyseq::test {
namespace {

// AppendKeyRow adds to the string it is given; starting from an empty one yields a single row with
// its line break.
std::string RowOf(const KeyRecord& record) {
  std::string text;
  AppendKeyRow(text, record);
  return text;
}

// The text of a key file of `records` that ends in `end`, with the `partial`
// bytes of a PartialRecord end.
std::string Text(std::span<const KeyRecord> records, KeyFileEnd end = KeyFileEnd::Terminator,
                 std::span<const std::uint8_t> partial = {}, std::string_view name = {}) {
  // The array is static and so keeps the records of the call before, which is why it is cleared
  // ahead of the copy.
  static std::array<KeyRecord, SlotCount> slots;
  slots.fill(KeyRecord{});
  std::copy(records.begin(), records.end(), slots.begin());
  std::array<std::uint8_t, 3> bytes{};
  std::copy(partial.begin(), partial.end(), bytes.begin());
  // The slot after the last record takes the leftover bytes in the order ASCII code, scan code,
  // ticks: 62 30 05 becomes {0x62, 0x30, 5}. Without leftover bytes it is a record of zeros. There
  // must be a free slot after the records, and at most 3 partial bytes.
  slots[records.size()] = KeyRecord{bytes[0], bytes[1], bytes[2]};
  const DecodedKeyFile found{static_cast<std::uint16_t>(records.size()), end,
                             static_cast<std::uint8_t>(partial.size())};
  std::string text;
  AppendKeyText(text, slots, found, name);
  return text;
}

// `text` read in pieces of `size` bytes, as from a pipe.
KeyTextRead ReadInPieces(std::string_view text, std::size_t size,
                         std::span<KeyRecord, MaxKeys> records) {
  // The reader writes into the caller's array, so the records are found there after Finish, which
  // itself returns the count and the error.
  KeyTextReader reader(records);
  for (std::size_t at = 0; at < text.size(); at += size) {
    // Feed returns false once a line is wrong. Finish is still called afterwards, since the line
    // number and the message are taken from its result.
    if (!reader.Feed(text.substr(at, size))) break;
  }
  return reader.Finish();
}

// The piece sizes that every text is also read in: cuts everywhere.
constexpr std::size_t PieceSizes[] = {1, 2, 3, 7};

// The records of `text`, which must read without an error, and the same
// however the text is cut.
std::vector<KeyRecord> Read(std::string_view text) {
  // The readings below share this array, and so do later calls.
  static std::array<KeyRecord, MaxKeys> records;
  const KeyTextRead read = ReadKeyText(text, records);
  EXPECT_EQ(read.errorLine, 0u) << read.error;
  // A copy, because reading the pieces writes over the same array; comparing with the array itself
  // would compare it with itself.
  const std::vector<KeyRecord> whole(records.begin(), records.begin() + read.count);
  // Pieces of one byte cut inside numbers, between a carriage return and its line feed, and inside
  // characters of several bytes such as the arrows.
  for (const std::size_t size : PieceSizes) {
    const KeyTextRead pieces = ReadInPieces(text, size, records);
    EXPECT_EQ(pieces.errorLine, 0u) << "in pieces of " << size << ": " << pieces.error;
    EXPECT_EQ(std::vector<KeyRecord>(records.begin(), records.begin() + pieces.count), whole)
        << "in pieces of " << size;
  }
  return whole;
}

std::string Utf8(std::string_view cp437) {
  std::string text;
  for (const char c : cp437) {
    std::array<char, 4> bytes;
    // The pointer and the length are both worked out before append reads the bytes, so it does not
    // matter which argument is evaluated first.
    text.append(bytes.data(), EncodeUtf8(UnicodeFromCp437(static_cast<std::uint8_t>(c)), bytes));
  }
  return text;
}

TEST(KeyTextTest, RowsShowTheListPageColumns) {
  struct Case {
    KeyRecord record;
    const char* row;
  };
  const Case cases[] = {
      {{97, 30, 0}, "  a         97  30     0    0.0\n"},
      {{13, 28, 36}, "  Enter     13  28    36    2.0\n"},
      {{27, 1, 1}, "  Esc       27   1     1    0.1\n"},
      {{1, 30, 8}, "  Ctrl A     1  30     8    0.4\n"},
      {{8, 14, 9}, "  Ctrl H     8  14     9    0.5\n"},
      {{32, 57, 10}, "  Space     32  57    10    0.6\n"},
      {{127, 14, 0}, "  Ctrl <=  127  14     0    0.0\n"},
      {{0, 59, 0}, "  F1         0  59     0    0.0\n"},
      {{0, 86, 0}, "  Shift F3   0  86     0    0.0\n"},
      {{0, 124, 0}, "  Alt 5      0 124     0    0.0\n"},
      {{0, 3, 0}, "  Ctrl 2     0   3     0    0.0\n"},
      {{0, 16, 0}, "  Alt+Q      0  16     0    0.0\n"},
      {{130, 0, 65535}, "  \u00E9        130   0 65535 3640.8\n"},
      // The glyphs of the control codes, as the screen shows them.
      {{0, 72, 0}, "  \u2191          0  72     0    0.0\n"},
      {{0, 80, 0}, "  \u2193          0  80     0    0.0\n"},
      {{31, 0, 0}, "  \u25BC         31   0     0    0.0\n"},
      // The short "Alt+" form is padded so that its numbers line up.
      {{0, 15, 0}, "  Alt+       0  15     0    0.0\n"},
      {{0, 0, 0}, "  Alt+       0   0     0    0.0\n"},
      // A key written before, with another scan code; an extended key whose
      // scan code is an ASCII code written before; the first key again.
      {{97, 48, 4}, "  a         97  48     4    0.2\n"},
      {{0, 97, 5}, "  Ctrl F4    0  97     5    0.3\n"},
      {{97, 30, 6}, "  a         97  30     6    0.3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(RowOf(c.record), c.row);
  }
}

// The fixture supplies the editor and the screen that the page is drawn on; the plain tests here
// need neither.
class KeyTextPageTest : public EditorTest {};

// Every name rule, compared with the list page's own rows.
TEST_F(KeyTextPageTest, RowsAreTheListPageRowsInUtf8) {
  std::vector<KeyRecord> records;
  // Starts at 1, since a record with ASCII code 0 is an extended key and is covered by the next
  // loop.
  for (int ascii = 1; ascii < 256; ++ascii) {
    records.push_back({static_cast<std::uint8_t>(ascii), 30, static_cast<std::uint16_t>(ascii)});
  }
  // Scan code 0 is left out, because a record with both codes 0 ends the list page and would hide
  // the records after it.
  for (int scan = 1; scan < 256; ++scan) {
    // Multiplying by 257 spreads the times over the whole range: scan code 1 gives 257 and 255
    // gives 65535.
    records.push_back({0, static_cast<std::uint8_t>(scan), static_cast<std::uint16_t>(scan * 257)});
  }
  for (std::size_t i = 0; i < records.size(); ++i) editor.KeyList[i] = records[i];
  editor.KeyCount = static_cast<std::uint16_t>(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A page shows 21 records from screen row 3 on, so the list is redrawn once per 21 records.
    // Record 21 becomes the top of the second page and is looked up in row 3 again.
    if (i % 21 == 0) {
      editor.ViewTop = static_cast<std::uint16_t>(i);
      RedrawList(editor);
    }
    std::string screen = ListRow(static_cast<int>(i % 21) + 3);
    std::string text = RowOf(records[i]);
    SCOPED_TRACE(Printable(text));
    ASSERT_TRUE(text.starts_with("  ") && text.ends_with('\n'));
    // Cuts the two leading blanks and the line break, three characters in all, which the screen
    // row does not have.
    text = text.substr(2, text.size() - 3);
    // Ten characters are enough to tell the short form: after "Alt+" come blanks where a letter
    // would stand, and the 0 is one column further left than in the padded form.
    if (screen.starts_with("Alt+      0")) {
      // The short form writes 28 characters; the cell after them keeps what
      // the page before showed there.
      screen.resize(28);
      // The text form has one more blank after "Alt+", so adding it here brings the 28 characters
      // to the 29 of a full row.
      screen.insert(screen.begin() + 4, ' ');
    }
    EXPECT_EQ(text, Utf8(screen));
  }
}

// The low byte of the counter is the ASCII code and the high byte the scan code, so the 65536
// steps go through each pair of codes once. Names that hold blanks or digits, and glyphs standing
// for control codes, must therefore not disturb the numbers read after them.
TEST(KeyTextTest, EveryCodeAndTimeReadsBackFromItsRow) {
  for (std::uint32_t i = 0; i < 65536; ++i) {
    // 40503 is odd, so the times run through all of 0..65535 as well.
    const KeyRecord record{static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8),
                           static_cast<std::uint16_t>(i * 40503u)};
    const std::string row = RowOf(record);
    // Read parses the row five times, once whole and once for each piece size.
    const std::vector<KeyRecord> read = Read(row);
    ASSERT_EQ(read.size(), 1u) << Printable(row);
    ASSERT_EQ(read[0], record) << Printable(row);
  }
}

// The second record has both codes 0, so the note stands in front of it. The fourth has them too
// but gets no note of its own, because the page has stopped by then.
TEST(KeyTextTest, TheTextHasAHeaderAndSaysWhereTheListPageStops) {
  const KeyRecord records[] = {{97, 30, 0}, {0, 0, 9}, {98, 48, 3}, {0, 0, 0}};
  EXPECT_EQ(Text(records),
            "# 4 records\n"
            "# Key, ASCII code, scan code, time in ticks of 1/18 s and in seconds.\n"
            "  a         97  30     0    0.0\n"
            "# The list page stops here: the next record has both codes 0, so the page\n"
            "# shows neither it nor any record after it.\n"
            "  Alt+       0   0     9    0.5\n"
            "  b         98  48     3    0.2\n"
            "  Alt+       0   0     0    0.0\n");
  // Notes are comment lines to the reader, so the records after the stop come back as well,
  // including the two with both codes 0.
  EXPECT_EQ(Read(Text(records)), std::vector<KeyRecord>(std::begin(records), std::end(records)));
  EXPECT_EQ(Text({}, KeyFileEnd::Terminator, {}, "hello.keys"),
            "# hello.keys: 0 records\n"
            "# Key, ASCII code, scan code, time in ticks of 1/18 s and in seconds.\n");
  // The count of one takes the singular. Twelve characters reach just past the line break, to the
  // '#' of the second header line.
  EXPECT_EQ(Text(std::span(records, 1)).substr(0, 12), "# 1 record\n#");
}

// The name holds a line that would read as a good row if its line feed were written out. Each line
// break becomes a '?', so the row stays inside the comment and reading finds no record.
TEST(KeyTextTest, ANameCannotAddLines) {
  const std::string text = Text({}, KeyFileEnd::Terminator, {}, "x\n  a 97 30 0 0.0\r");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "# x?  a 97 30 0 0.0?: 0 records\n");
  EXPECT_TRUE(Read(text).empty());
}

TEST(KeyTextTest, ANameCannotCommandTheTerminal) {
  // The text is UTF-8 with no control in it, whatever bytes the name holds.
  struct Case {
    const char* name;
    const char* shown;
  };
  // A '?' stands for one byte, not for one character: U+009B is two bytes in UTF-8 and gives two
  // of them, while a lone 9B or E9, which is no valid UTF-8, gives one. Valid characters that are
  // no controls pass unchanged.
  const Case cases[] = {
      {"a\x1B[2J.keys", "a?[2J.keys"},
      {"a\u009B2J.keys", "a??2J.keys"},  // C1 CSI as UTF-8
      {"a\x9B"
       "2J.keys",
       "a?2J.keys"},  // CSI as one byte: no UTF-8
      {"caf\xE9.keys", "caf?.keys"},
      {"caf\u00E9 \u2191.keys", "caf\u00E9 \u2191.keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.name));
    const std::string text = Text({}, KeyFileEnd::Terminator, {}, c.name);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "# " + std::string(c.shown) + ": 0 records\n");
  }
}

TEST(KeyTextTest, ATextGivenInPiecesIsTheWholeText) {
  // 15000 records of every kind of name, plain and with characters of two
  // and three bytes in UTF-8: several pieces, cut between rows.
  static std::array<KeyRecord, SlotCount> slots;
  for (std::size_t i = 0; i < MaxKeys; ++i) {
    // The scan code goes up by one every 59 records and ends at 14999 / 59 = 254. The ASCII code
    // is 0 at every 256th record, which brings in extended keys, and the very first record has
    // both codes 0, so the note on where the page stops is in the text too.
    slots[i] = KeyRecord{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 59),
                         static_cast<std::uint16_t>(i * 7)};
  }
  const DecodedKeyFile found{MaxKeys, KeyFileEnd::PastLimit, 0};
  std::string whole;
  ASSERT_TRUE(AppendKeyText(whole, slots, found, "name"));
  std::string pieces;
  std::vector<std::size_t> sizes;
  std::string rest;
  // With a sink, the string holds what has not been handed over yet. The part after the last piece
  // remains in it for the caller to write, and leaving it out would lose the end of the text.
  ASSERT_TRUE(AppendKeyText(rest, slots, found, "name", [&](std::string_view piece) {
    sizes.push_back(piece.size());
    pieces.append(piece);
    return true;
  }));
  EXPECT_EQ(pieces + rest, whole);
  EXPECT_GT(sizes.size(), 5u);
  for (const std::size_t size : sizes) {
    EXPECT_LE(size, KeyTextPieceBytes);
    // The lower bound shows that pieces are handed over nearly full: less than KeyTextRecordBytes
    // of room is left in each.
    EXPECT_GT(size, KeyTextPieceBytes - KeyTextRecordBytes);
  }
  // A piece the sink cannot take ends the text.
  int calls = 0;
  std::string failed;
  EXPECT_FALSE(AppendKeyText(failed, slots, found, "name", [&](std::string_view) {
    ++calls;
    return false;
  }));
  // After the sink has refused a piece it must not be called again, even though many more records
  // remain.
  EXPECT_EQ(calls, 1);
}

// The note on the end of the file comes after the last row, so only the tail of the text is
// compared. Reading the text back must give the one record, whichever note follows it.
TEST(KeyTextTest, TheTextSaysHowTheFileEnds) {
  const KeyRecord record{97, 30, 0};
  const std::uint8_t partial[] = {0x62, 0x30, 0x05};
  const std::string row = "  a         97  30     0    0.0\n";
  struct Case {
    KeyFileEnd end;
    std::size_t partialBytes;
    std::string after;
  };
  const Case cases[] = {
      {KeyFileEnd::Terminator, 0, ""},
      {KeyFileEnd::NoTerminator, 0,
       "# No terminator (two zero bytes) after the last record; a save adds it.\n"},
      {KeyFileEnd::PartialRecord, 3,
       "# After the last record: 3 bytes of no whole record (62 30 05).\n"
       "# The editor does not count them as a record, and a save leaves them out.\n"},
      {KeyFileEnd::PartialRecord, 1,
       "# After the last record: 1 byte of no whole record (62).\n"
       "# The editor does not count them as a record, and a save leaves them out.\n"},
      {KeyFileEnd::PastLimit, 0,
       "# The file goes on past 60000 bytes. The editor reads its first 15000\n"
       "# records only: the rest is not listed, and a save leaves it out.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    const std::string text = Text(std::span(&record, 1), c.end, std::span(partial, c.partialBytes));
    // Guards the subtraction below: the sizes are unsigned, and a text that is too short would
    // wrap around to a huge position.
    ASSERT_GT(text.size(), row.size() + c.after.size());
    EXPECT_EQ(text.substr(text.size() - row.size() - c.after.size()), row + c.after);
    EXPECT_EQ(Read(text), std::vector<KeyRecord>{record});
  }
}

// The fields are counted from the end of the line, since a name may hold blanks and numbers
// itself. In "Ctrl 2     0   3     5    0.3" the last field is the seconds, the three before it
// are 0, 3 and 5, and the rest, "Ctrl 2", is the name.
TEST(KeyTextTest, ReadingTakesTheThreeNumbersBeforeTheSeconds) {
  struct Case {
    const char* text;
    std::vector<KeyRecord> records;
  };
  const Case cases[] = {
      {"  a         97  30     0    0.0\n", {{97, 30, 0}}},
      {"a 97 30 12 0.7", {{97, 30, 12}}},  // no indent, no line break at the end
      {"\ta\t97\t30\t12\t0.7\t\r\n", {{97, 30, 12}}},
      {"  Ctrl 2     0   3     5    0.3\n", {{0, 3, 5}}},
      {"  Alt 5      0 124     0    0.0\n", {{0, 124, 0}}},
      {"  Shift F10  0  93     0    0.0\n", {{0, 93, 0}}},
      {"  Alt+      0  15     0    0.0\n", {{0, 15, 0}}},  // the screen's short form
      {"  1 2 3 4 5 6 7 8 9 0.0\n", {{7, 8, 9}}},
      {"  x 0 0 65535 0.0\n", {{0, 0, 65535}}},      // the seconds are not checked
      {"  a 097 030 0012 00.00\n", {{97, 30, 12}}},  // leading zeros
      {"  # 35 4 1 0.1\n", {{35, 4, 1}}},            // an indented '#' is a name
      {"\xEF\xBB\xBF# a comment\n  a 97 30 0 0.0\n", {{97, 30, 0}}},
      {"# 12 records\n\n   \t\n#  a 97 30 0 0.0\n  b 98 48 3 0.2\n", {{98, 48, 3}}},
      {"  a 97 30 0 0.0\n  \u2191 0 72 3 0.2\n\n  b 98 48 6 0.3\n",
       {{97, 30, 0}, {0, 72, 3}, {98, 48, 6}}},
      {"", {}},
      {"\n\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(Read(c.text), c.records);
  }
}

TEST(KeyTextTest, ABadLineIsNamedWithWhatIsWrong) {
  struct Case {
    // A view with its own length, because the last case holds zero bytes, at which a plain C
    // string would end.
    std::string_view line;
    const char* error;
  };
  const char* const NotARow =
      "not a row: a row is a key name, the ASCII code, the scan code, the ticks and the seconds";
  const char* const NoSeconds = "not a row: its last field, the seconds, is not a number like 0.5";
  // The order of the checks shows in the messages. Fewer than five fields are no row at all, so
  // "97 30 0 0.0" fails for want of a name. With enough fields the last must have digits on both
  // sides of a point, which turns down "0", ".5" and the word "note". A number that is too long is
  // cut short in its message.
  const Case cases[] = {
      {"  a 256 30 0 0.0", "the ASCII code 256 is out of 0..255"},
      {"  a 97 256 0 0.0", "the scan code 256 is out of 0..255"},
      {"  a 97 30 65536 0.0", "the ticks 65536 are out of 0..65535"},
      {"  a 97 30 99999999999999999999999 0.0",
       "the ticks 99999999999999999999... are out of 0..65535"},
      {"  a -1 30 0 0.0", "not a row: the ASCII code is not a number"},
      {"  a 97 1E 0 0.0", "not a row: the scan code is not a number"},
      {"  a 97 30 1.5 0.0", "not a row: the ticks are not a number"},
      {"  97 30 0 0.0", NotARow},  // no name
      {"  a", NotARow},
      {"a 97 30 0", NotARow},
      {"  a 97 30 0 0", NoSeconds},
      {"  a 97 30 0 0.0 # note", NoSeconds},
      {"  a 97 30 0 .5", NoSeconds},
      {"keyseq key file", NotARow},
      {std::string_view("a\x1E\x00\x00\x00\x00", 6), NotARow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.line));
    // The bad line is the third; the two before it are good.
    const std::string text = "# x\n  a 97 30 0 0.0\n" + std::string(c.line) + "\n  b 98 48 3 0.2\n";
    std::array<KeyRecord, MaxKeys> records;
    const KeyTextRead read = ReadKeyText(text, records);
    EXPECT_EQ(read.errorLine, 3u);
    EXPECT_EQ(read.error, c.error);
    // The line number has to be counted across pieces, and a message that quotes a number must
    // quote it whole even when the number was cut.
    for (const std::size_t size : PieceSizes) {
      const KeyTextRead pieces = ReadInPieces(text, size, records);
      EXPECT_EQ(pieces.errorLine, 3u) << "in pieces of " << size;
      EXPECT_EQ(pieces.error, c.error) << "in pieces of " << size;
    }
  }
}

// The limit applies to the part of a line that has to be kept. Comments and runs of blanks can be
// passed over as they arrive, so they may be far longer than a row.
TEST(KeyTextTest, OnlyCommentsAndBlanksGoOnPastTheLengthOfARow) {
  const std::string longComment = "#" + std::string(100000, 'x') + "\n";
  const std::string blanks(100000, ' ');
  EXPECT_EQ(Read(longComment + "  a 97 30 0 0.0\n"), std::vector<KeyRecord>({{97, 30, 0}}));
  EXPECT_EQ(Read(blanks + "\n\t" + blanks), std::vector<KeyRecord>());
  // The row ends at byte 4096 - 16 + 13 = 4093, just inside the limit; the tab, the carriage
  // return and the 100000 blanks after it run far past the limit and do no harm.
  EXPECT_EQ(Read(std::string(MaxRowBytes - 16, ' ') + "a 97 30 0 0.0\t\r" + blanks + "\n"),
            std::vector<KeyRecord>({{97, 30, 0}}));

  // A line of anything else is wrong once it is longer than a row may be,
  // without waiting for its end.
  std::array<KeyRecord, MaxKeys> records;
  KeyTextReader reader(records);
  EXPECT_TRUE(reader.Feed("  a 97 30 0 0.0\n" + std::string(MaxRowBytes, 'x')));
  EXPECT_FALSE(reader.Feed("x"));
  // The error stays: neither the end of the long line nor the good row after it makes the reader
  // go on.
  EXPECT_FALSE(reader.Feed("\n  b 98 48 3 0.2\n"));
  const KeyTextRead& read = reader.Finish();
  EXPECT_EQ(read.errorLine, 2u);
  EXPECT_EQ(read.error, "not a row: a row is at most 4096 bytes long");
  // The row read before the bad line is still counted.
  EXPECT_EQ(read.count, 1u);
}

TEST(KeyTextTest, AtMost15000RecordsAreRead) {
  std::string text = "# 15000 records\n";
  for (int i = 0; i < 15000; ++i) AppendKeyRow(text, GeneratedRecord(i, 3));
  static std::array<KeyRecord, MaxKeys> records;
  KeyTextRead read = ReadKeyText(text, records);
  EXPECT_EQ(read.errorLine, 0u) << read.error;
  ASSERT_EQ(read.count, 15000u);
  EXPECT_EQ(records[14999], GeneratedRecord(14999, 3));
  // Comments and blank lines after the last record are no records.
  read = ReadKeyText(text + "\n# the end\n", records);
  EXPECT_EQ(read.errorLine, 0u) << read.error;
  text += "\n  a 97 30 0 0.0\n";
  read = ReadKeyText(text, records);
  EXPECT_EQ(read.errorLine, 15003u);
  EXPECT_EQ(read.error, "more than 15000 records");
}

}  // namespace
}  // namespace keyseq::test
