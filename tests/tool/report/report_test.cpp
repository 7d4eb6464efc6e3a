#include "main/report/report.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <tuple>

#include "utils/color_name_table.hpp"

namespace hueloom {
namespace {

#define ESC "\x1b"
// A swatch is two spaces on a colored background followed by a reset, so it is 2 columns wide
// however long its escape sequences are. 118 is 0x76, which ties this swatch to #767676.
constexpr char GRAY_SWATCH[] = ESC "[48;2;118;118;118m  " ESC "[m";
constexpr char BLACK_SWATCH[] = ESC "[48;2;0;0;0m  " ESC "[m";

// lab(50, 0, 0) is #767676 and lab(0, 0, 0) is #000000.
// Built on first use: the records take their names from the name table,
// which must not be built before the tests that watch its first use.
const std::vector<PaletteColor>& palette() {
  static const std::vector<PaletteColor> colors =
      palette_colors(std::vector<PaletteEntry>{{LAB{50, 0, 0}, 0.75f}, {LAB{0, 0, 0}, 0.25f}});
  return colors;
}

// The color setting keeps its default here, under which the table starts with a swatch column;
// tests that want none must set it themselves.
RunOptions switches(bool hex, bool rgb, bool hsl, bool lab, bool dominance, bool name) {
  RunOptions options;
  options.hex = hex;
  options.rgb = rgb;
  options.hsl = hsl;
  options.lab = lab;
  options.dominance = dominance;
  options.name = name;
  return options;
}

TEST(PaletteTable, HexOnly) {
  const RunOptions options = switches(true, false, false, false, false, false);
  EXPECT_EQ(render_palette_table(palette(), options, std::nullopt), std::string("          Hex  \n") + "  " +
                                                                        GRAY_SWATCH + "    #767676  \n" + "  " +
                                                                        BLACK_SWATCH + "    #000000  \n");
}

TEST(PaletteTable, DominanceTitleWiderThanItsLastColumnData) {
  const RunOptions options = switches(true, false, false, true, true, false);
  EXPECT_EQ(render_palette_table(palette(), options, std::nullopt),
            std::string("      ") + "    Hex    " + "       LAB       " + "  Dominance  \n" +    //
                "  " + GRAY_SWATCH + "  " + "  #767676  " + "  lab(50, 0, 0)  " + "  75%  \n" +  //
                "  " + BLACK_SWATCH + "  " + "  #000000  " + "  lab(0, 0, 0)   " + "  25%  \n");
}

TEST(PaletteTable, StyledHeaderAndResetAfterEveryCell) {
  const RunOptions options = switches(true, false, false, false, false, false);
  const TableStyle style{ESC "[1m" ESC "[37m", ESC "(B" ESC "[m"};
  const std::string H = style.header;
  const std::string R = style.reset;
  EXPECT_EQ(render_palette_table(std::span(palette()).first(1), options, style),
            "  " + H + "  " + R + "  " + "  " + H + "  Hex" + R + "  \n" +  //
                "  " + GRAY_SWATCH + R + "  " + "  #767676" + R + "  \n");
}

TEST(PaletteTable, EveryColumnInTableOrder) {
  const RunOptions options = switches(true, true, true, true, true, true);
  const std::string name = ColorNameTable::nearest_name(palette()[1].lab);
  const std::string table = render_palette_table(std::span(palette()).subspan(1), options, std::nullopt);
  const std::string data = table.substr(table.find('\n') + 1);
  EXPECT_EQ(data, "  " + std::string(BLACK_SWATCH) + "    " + name + "  " + "  #000000  " + "  rgb(0, 0, 0)  " +
                      "  hsl(0, 0%, 0%)  " + "  lab(0, 0, 0)  " + "  25%  \n");
  const std::string header = table.substr(0, table.find('\n'));
  std::vector<std::size_t> positions;
  for (const char* title : {"Name", "Hex", "RGB", "HSL", "LAB", "Dominance"}) positions.push_back(header.find(title));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << header;
  EXPECT_EQ(positions.back(), header.size() - 2 - 9);  // last title ends before the right padding
}

TEST(PaletteTable, NoSwatchColumnWithoutColor) {
  RunOptions options = switches(true, false, false, false, true, false);
  options.color = ColorWhen::never;
  EXPECT_EQ(render_palette_table(palette(), options, std::nullopt),
            "    Hex      Dominance  \n  #767676    75%  \n  #000000    25%  \n");
}

TEST(PaletteTable, EmptyPaletteIsOneEmptyLine) {
  const RunOptions options = switches(true, true, true, true, true, true);
  // Without entries the header goes too, even a styled one, leaving a single newline, while the
  // line form gives nothing at all.
  EXPECT_EQ(render_palette_table({}, options, std::nullopt), "\n");
  EXPECT_EQ(render_palette_table({}, options, TableStyle{"<B>", "<R>"}), "\n");
  EXPECT_EQ(render_palette_lines({}, options), "");
}

TEST(PaletteLines, FieldsInBareLineOrder) {
  const std::string gray_name = ColorNameTable::nearest_name(palette()[0].lab);
  const std::string black_name = ColorNameTable::nearest_name(palette()[1].lab);
  EXPECT_EQ(render_palette_lines(palette(), switches(true, false, false, false, false, false)), "#767676\n#000000\n");
  EXPECT_EQ(render_palette_lines(palette(), switches(true, false, false, false, false, true)),
            "#767676:" + gray_name + "\n#000000:" + black_name + "\n");
  EXPECT_EQ(render_palette_lines(palette(), switches(false, true, false, false, true, false)),
            "rgb(118, 118, 118):75\nrgb(0, 0, 0):25\n");
  EXPECT_EQ(render_palette_lines(palette(), switches(true, true, true, true, true, true)),
            "#767676:rgb(118, 118, 118):hsl(0, 0%, 46.27451%):lab(50, 0, 0):75:" + gray_name + "\n" +
                "#000000:rgb(0, 0, 0):hsl(0, 0%, 0%):lab(0, 0, 0):25:" + black_name + "\n");
}

TEST(PaletteReport, ContrastFollowsDominanceAndPrecedesTheNameOfTheLines) {
  RunOptions options = switches(true, false, false, false, true, true);
  options.contrast = true;
  const std::string black_name = ColorNameTable::nearest_name(palette()[1].lab);
  const std::string lines = render_palette_lines(std::span(palette()).subspan(1), options);
  EXPECT_EQ(lines, "#000000:25:21:1:#FFFFFF:" + black_name + "\n");
  const std::string table = render_palette_table(std::span(palette()).subspan(1), options, std::nullopt);
  const std::string header = table.substr(0, table.find('\n'));
  std::vector<std::size_t> positions;
  for (const char* title : {"Name", "Hex", "Dominance", "Contrast white", "Contrast black", "Text color"}) {
    positions.push_back(header.find(title));
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << header;
  EXPECT_TRUE(table.ends_with("  25%          21                1                 #FFFFFF  \n")) << table;
}

TEST(PaletteLines, DominanceIsTheShortestFloatOfTheProduct) {
  const RunOptions options = switches(false, false, false, true, true, false);
  const std::vector<PaletteEntry> shares{{LAB{0, 0, 0}, 0.125f}, {LAB{0, 0, 0}, 0.3f}, {LAB{0, 0, 0}, 1.0f / 3}};
  EXPECT_EQ(render_palette_lines(palette_colors(shares), options),
            "lab(0, 0, 0):12.5\nlab(0, 0, 0):30.000002\nlab(0, 0, 0):33.333336\n");
}

// The report writes to standard output itself, so failed writes are seen
// in a child process whose standard output is /dev/full.
void print_to_full_device(bool table) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(99);
  const RunOptions options = switches(true, false, false, false, false, false);
  if (table) {
    print_palette_table(palette(), options);
  } else {
    print_palette_lines(palette(), options);
  }
  _exit(0);
}

TEST(PaletteReport, ExactColorsAreTakenAsTheyAre) {
  // White's L*a*b* converts back to #FEFFFE; a snapped entry carries its
  // pixel's bytes, which every form shows, the LAB staying the centroid's.
  const std::vector<PaletteEntry> white{{LAB::from_rgb(RGB{255, 255, 255}), 1.0f}};
  const std::vector<RGB> exact{{255, 255, 255}};
  const RunOptions options = switches(true, true, true, false, false, false);
  EXPECT_EQ(render_palette_lines(palette_colors(white), options),
            "#FEFFFE:rgb(254, 255, 254):hsl(119.99999, 100%, 99.803925%)\n");
  EXPECT_EQ(render_palette_lines(palette_colors(white, exact), options),
            "#FFFFFF:rgb(255, 255, 255):hsl(0, 0%, 100%)\n");
  RunOptions table = options;
  table.color = ColorWhen::never;
  EXPECT_EQ(render_palette_table(palette_colors(white, exact), table, std::nullopt),
            "    Hex             RGB                  HSL  \n"
            "  #FFFFFF    rgb(255, 255, 255)    hsl(0, 0%, 100%)  \n");
  const std::vector<ColorRecord> records = color_records(palette_colors(white, exact));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::tie(records[0].hex, records[0].r, records[0].g, records[0].b, records[0].l),
            std::make_tuple("#FFFFFF", 255, 255, 255, "100"));
  EXPECT_EQ(records[0].lab_l, format_float(white[0].centroid.l));
}

TEST(PaletteReportDeathTest, FailedWritesStopTheRunNamingStandardOutput) {
  EXPECT_EXIT(print_to_full_device(true), ::testing::ExitedWithCode(1),
              "^Cannot print table to standard output : No space left on device \\(os error 28\\)\n$");
  EXPECT_EXIT(print_to_full_device(false), ::testing::ExitedWithCode(1),
              "^Cannot write to standard output: No space left on device \\(os error 28\\)\n$");
}

}  // namespace
}  // namespace hueloom
