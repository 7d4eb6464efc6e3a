#include "utils/quoted.hpp"

#include <gtest/gtest.h>

namespace hueloom {
namespace {

TEST(QuotedTest, EscapesOnlyControlCharacters) {
  struct Case {
    std::string_view text, escaped;
  };
  const Case cases[] = {
      // Ordinary texts stay byte for byte, quotation marks, backslashes,
      // spaces and other scripts included.
      {"photo.jpg", "photo.jpg"},
      {"a \"b\" \\c\\ d/e.png", "a \"b\" \\c\\ d/e.png"},
      {"caf\u00e9 \u6771\u4eac \u200b.png", "caf\u00e9 \u6771\u4eac \u200b.png"},
      {"", ""},
      // C0, DEL and C1 controls, and bytes that are no UTF-8.
      {"\x1b]0;title\ax.png", "\\u{1b}]0;title\\u{7}x.png"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string_view{"nul\0", 4}, "nul\\0"},
      {"\x7f\u009b31m", "\\u{7f}\\u{9b}31m"},
      {"\x9b"
       "31m\xff",
       "\\x9B31m\\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_controls_escaped(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace hueloom
