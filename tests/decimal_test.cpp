// Numbers on the screen: right-aligned decimal in a fixed width.
#include "screen/decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace keyseq::test {
namespace {

TEST(Decimal, RightAlignsWithBlanksAndNeverCuts) {
  const struct {
    unsigned value;
    int width;
    const char* expected;
  } rows[] = {
      {7, 4, "   7"},
      {0, 1, "0"},
      {0, 0, "0"},
      {123456, 3, "123456"},
      {65535, 6, " 65535"},
      {36, 0, "36"},
      {4294967295u, 0, "4294967295"},
      {42, 16, "              42"},
      // Digits go two at a time: an odd and an even count of them.
      {10, 2, "10"},
      {99, 3, " 99"},
      {100, 0, "100"},
      {1009, 5, " 1009"},
      {90817, 0, "90817"},
      {4294967295u, 12, "  4294967295"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " in " << row.width);
    EXPECT_EQ(Decimal(row.value, row.width).View(), row.expected);
  }
}

TEST(Decimal, PadsPastSixteenColumnsInALongerText) {
  BoundedString<32> text("x");
  AppendDecimal(text, 305, 20);
  EXPECT_EQ(text.View(), "x" + std::string(17, ' ') + "305");
}

}  // namespace
}  // namespace keyseq::test
