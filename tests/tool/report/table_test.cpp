#include "main/report/report.hpp"

#include <gtest/gtest.h>

#include "main/term/text_width.hpp"

namespace hueloom {
namespace {

#define ESC "\x1b"
constexpr char SWATCH[] = ESC "[48;2;1;2;3m  " ESC "[m";

TEST(DisplayWidth, EscapeSequencesAndControlsTakeNoRoom) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"Hex", 3},
      {SWATCH, 2},
      {ESC "[1m" ESC "[38;5;7mHex" ESC "[m", 3},
      {"\t\r\x7f", 0},
      {"a\xc2\x85z", 2},                // C1 control NEL
      {"\xe6\xb7\xb1\xe7\xb7\x91", 4},  // 深緑: East Asian wide
      {"\xef\xbc\xa1", 2},              // FULLWIDTH LATIN CAPITAL LETTER A
      {"Cafe\xcc\x81", 4},              // combining acute accent
      {"Caf\xc3\xa9", 4},               // é
      {"[m" ESC "x", 3},                // no sequence without "[" after the escape
  };
  for (const Case& c : cases)
    EXPECT_EQ(display_width(c.text), c.width) << ::testing::PrintToString(std::string(c.text));
}

TEST(RenderTable, PadsCentersHeadersAndLeavesTheLastColumnUnfilled) {
  // The swatch column is 2 wide; "Name" widens to the wide name (6), the
  // title "Wide title" is wider than its data and is not the last column.
  const TableRow header{"", "Name", "Wide title", "Hex"};
  const std::vector<TableRow> rows{
      {SWATCH, "\xe6\xb7\xb1\xe7\xb7\x91\xe8\x89\xb2", "x", "#000000"},  // 深緑色
      {SWATCH, "Ab", "yy", "#767676"},
  };
  const std::string expected = std::string("      ") + "   Name   " + "  Wide title  " + "    Hex  \n" + "  " + SWATCH +
                               "  " + "  \xe6\xb7\xb1\xe7\xb7\x91\xe8\x89\xb2  " + "  x           " + "  #000000  \n" +
                               "  " + SWATCH + "  " + "  Ab      " + "  yy          " + "  #767676  \n";
  EXPECT_EQ(render_table(header, rows, std::nullopt), expected);
}

TEST(RenderTable, StyleWrapsEveryCellInsideThePadding) {
  const TableStyle style{"<B>", "<R>"};
  const std::vector<TableRow> rows{{SWATCH, "#000000"}};
  EXPECT_EQ(render_table({"", "Hex"}, rows, style),
            std::string("  <B> ") + " <R>  " + "  <B>  Hex<R>  \n" + "  " + SWATCH + "<R>  " + "  #000000<R>  \n");
}

TEST(RenderTable, NoRowsMeansNoColumns) {
  EXPECT_EQ(render_table({"", "Hex"}, {}, std::nullopt), "\n");
  EXPECT_EQ(render_table({"", "Hex"}, {}, TableStyle{"<B>", "<R>"}), "\n");
}

}  // namespace
}  // namespace hueloom
