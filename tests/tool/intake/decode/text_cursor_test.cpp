/*
 * Runs the text cursor over short literals and checks both what each read returns and where it
 * leaves the cursor. Numbers are compared as one string that joins value and position, or names
 * the fault.
 */
#include "main/intake/decode/text_cursor.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace hueloom;

namespace {

// What read_decimal() gives for `text`, and where the cursor stands after
// a number.
std::string decimal_outcome(std::string_view text) {
  TextCursor in = TextCursor::over(text);
  const auto value = in.read_decimal();
  if (value) return std::to_string(*value) + " at " + std::to_string(in.pos);
  return value.error() == DecimalFault::missing ? "missing" : "too large";
}

}  // namespace

// 4294967295 is the largest 32-bit value. The twenty nines overflow 64 bits as well, so a sum that
// wraps must not pass as a number. Leading blanks and signs are not skipped.
TEST(TextCursor, ReadDecimal) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"0", "0 at 1"},
      {"007 8", "7 at 3"},
      {"4294967295", "4294967295 at 10"},
      {"4294967296", "too large"},
      {"99999999999999999999", "too large"},
      {"", "missing"},
      {" 1", "missing"},
      {"-1", "missing"},
      {"12ab", "12 at 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_outcome(c.text), c.expected) << c.text;
}

TEST(TextCursor, ReadLineNeedsItsLineFeed) {
  TextCursor in = TextCursor::over("first\n\nlast");
  EXPECT_EQ(in.read_line(), "first");
  EXPECT_EQ(in.read_line(), "");
  EXPECT_EQ(in.read_line(), std::nullopt);
  EXPECT_EQ(in.pos, 7u);  // before "last", which has no line feed
  EXPECT_EQ(in.remaining(), 4u);
}

TEST(TextCursor, SkipAndTakeRuns) {
  TextCursor in = TextCursor::over(" \tWIDTH\t 7\r\n");
  in.skip_while(is_blank);
  EXPECT_EQ(in.take_while([](std::uint8_t c) { return !is_space(c); }), "WIDTH");
  in.skip_while(is_blank);
  EXPECT_EQ(in.take_while(is_digit), "7");
  EXPECT_EQ(in.take_while(is_blank), "");  // "\r" is white space, not a blank
  in.skip_while(is_space);
  EXPECT_TRUE(in.at_end());
}
