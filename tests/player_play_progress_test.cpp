/*
 * Compares whole lines from ProgressLine with the expected text, for plain, named and non-ASCII
 * keys and for a play that waits on the guest.
 */
#include <gtest/gtest.h>

#include "player/play_progress.hpp"

namespace keyseq::test {
namespace {

using std::chrono::microseconds;

TEST(PlayProgress, NamesTheRecordItsKeyAndTheTimes) {
  struct Row {
    KeyRecord record;
    bool waiting;
    const char* line;
  };
  // The columns align by characters shown, not by bytes: the up arrow takes three bytes in UTF-8
  // but fills one column, as the letter a does. 249,000 microseconds appear as 0.2 s.
  const Row rows[] = {
      {{0x61, 0x1E, 0}, false, "record 2 of 5: a         97  30   0.2 s of 12.5 s"},
      {{0x00, 0x54, 0}, false, "record 2 of 5: Shift F1   0  84   0.2 s of 12.5 s"},
      // Code page 437 glyphs as UTF-8: the up arrow, e acute.
      {{0x00, 0x48, 0}, false, "record 2 of 5: \u2191          0  72   0.2 s of 12.5 s"},
      {{0x82, 0x00, 0}, false, "record 2 of 5: \u00e9        130   0   0.2 s of 12.5 s"},
      {{0x61, 0x1E, 0},
       true,
       "record 2 of 5: a         97  30   0.2 s of 12.5 s, waiting for the guest to read its keys"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(ProgressLine(2, 5, row.record, microseconds(249'000), microseconds(12'500'000),
                           row.waiting),
              row.line);
  }
}

}  // namespace
}  // namespace keyseq::test
