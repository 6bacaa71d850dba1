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
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " in " << row.width);
    EXPECT_EQ(Decimal(row.value, row.width).View(), row.expected);
  }
}

}  // namespace
}  // namespace keyseq::test
