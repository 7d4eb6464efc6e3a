#include "main/cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "main/report/report.hpp"

namespace hueloom {
namespace {

CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hueloom");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  ParseOutcome outcome = parse_command_line(static_cast<int>(argv.size()), argv.data());
  EXPECT_TRUE(std::holds_alternative<CommandLine>(outcome));
  return std::get<CommandLine>(outcome);
}

TEST(ReadCount, AcceptsOnlyUnsignedEightBitDecimals) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> count;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"5", 5},
      {"255", 255},
      {"+4", 4},
      {"007", 7},
      {"+000", 0},
      {"0000000000000000255", 255},
      {"256", {}},
      {"300", {}},
      {"99999999999999999999", {}},
      {"-1", {}},
      {"-0", {}},
      {"", {}},
      {"+", {}},
      {"++4", {}},
      {" 4", {}},
      {"4 ", {}},
      {"4x", {}},
      {"0x10", {}},
      {"1,2", {}},
      {"\xd9\xa1", {}} /* ARABIC-INDIC DIGIT ONE */,
  };
  for (const Case& c : cases) EXPECT_EQ(read_count(c.text), c.count) << '"' << c.text << '"';
}

TEST(ReadSeed, AcceptsOnlyUnsignedSixtyFourBitDecimals) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> seed;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"42", 42},
      {"0018446744073709551615", UINT64_MAX},
      {"18446744073709551616", {}},
      {"", {}},
      {"+1", {}},
      {"-1", {}},
      {"1 ", {}},
      {"0x10", {}},
      {"1e3", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_seed(c.text), c.seed) << '"' << c.text << '"';
  EXPECT_EQ(make_run_options(parse({"--seed", "7", "a.png"})).seed, 7u);
  EXPECT_EQ(make_run_options(parse({"a.png"})).seed, std::nullopt);
}

TEST(RunOptions, FormatIsTheTableOrWithQuietTheLinesUnlessGiven) {
  const struct {
    std::vector<std::string> args;
    std::string format;
  } cases[] = {
      {{"a.png"}, "table"},
      {{"-q", "a.png"}, "lines"},
      {{"-f", "lines", "a.png"}, "lines"},
      {{"-q", "-f", "table", "a.png"}, "table"},
      {{"--format", "json", "a.png"}, "json"},
      {{"-f", "jsonl", "a.png"}, "jsonl"},
      {{"-q", "-f", "csv", "a.png"}, "csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_run_options(parse(c.args)).format, c.format) << c.args.front();
  // -f takes the names of the report's table of formats, and no others.
  for (const OutputFormat& format : output_formats()) {
    EXPECT_EQ(make_run_options(parse({"-f", std::string(format.name), "a.png"})).format, format.name);
  }
  for (const char* bad : {"xml", "JSON", "", "table "}) {
    const char* argv[] = {"hueloom", "-f", bad, "a.png"};
    const ParseOutcome outcome = parse_command_line(4, argv);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << bad;
    EXPECT_EQ(std::get<ParseExit>(outcome).status, 1) << bad;
  }
}

TEST(RunOptions, ColorIsAlwaysUnlessNoColorIsSetOrColorSaysOtherwise) {
  const struct {
    std::vector<std::string> args;
    std::string no_color;
    ColorWhen color;
  } cases[] = {
      {{"a.png"}, "", ColorWhen::always},
      {{"a.png"}, "1", ColorWhen::never},
      {{"--color", "never", "a.png"}, "", ColorWhen::never},
      {{"--color", "auto", "a.png"}, "", ColorWhen::automatic},
      {{"--color", "auto", "a.png"}, "1", ColorWhen::automatic},
      {{"--color", "always", "a.png"}, "yes", ColorWhen::always},
  };
  // (scoped_env.hpp's namespace would hide ::testing in this file.)
  for (const auto& c : cases) {
    setenv("NO_COLOR", c.no_color.c_str(), 1);
    EXPECT_EQ(make_run_options(parse(c.args)).color, c.color) << c.args.front() << " NO_COLOR=" << c.no_color;
  }
  unsetenv("NO_COLOR");
}

TEST(RunOptions, CountsPairWithInputsInOrderAndAnyBadCountDropsThemAll) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> input;
    std::vector<std::uint8_t> count;
  };
  const std::vector<Case> cases = {
      {{"-c", "3", "-c", "7", "a.png", "b.png", "c.png"}, {"a.png", "b.png", "c.png"}, {3, 7, 5}},
      {{"a.png", "-c", "3", "b.png"}, {"a.png", "b.png"}, {3, 5}},
      {{"-c", "3", "a.png", "b.png"}, {"a.png", "b.png"}, {3, 5}},
      {{"-c", "8", "-c", "x", "a.png", "b.png"}, {"a.png", "b.png"}, {5, 5}},
      {{"-c", "300", "a.png"}, {"a.png"}, {5}},
      {{"-c", "-1", "a.png"}, {"a.png"}, {5}},
      {{"-c", "+4", "a.png"}, {"a.png"}, {4}},
      {{"-c", "0", "a.png"}, {"a.png"}, {0}},
      {{"-c", "2", "-c", "9", "a.png"}, {"a.png"}, {2, 9}},
      {{"--count=007", "-c6", "a.png", "b.png", "c.png"}, {"a.png", "b.png", "c.png"}, {7, 6, 5}},
      {{"a.png", "b.png"}, {"a.png", "b.png"}, {5, 5}},
      {{"--", "-c", "3"}, {"-c", "3"}, {5, 5}},
  };
  for (const Case& c : cases) {
    const RunOptions options = make_run_options(parse(c.args));
    EXPECT_EQ(options.input, c.input) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.count, c.count) << ::testing::PrintToString(c.args);
  }
}

TEST(RunOptions, HexIsOnUnlessOnlyOtherColorFormsAreAsked) {
  struct Case {
    std::vector<std::string> switches;
    bool hex, rgb, hsl, lab, dominance, name;
  };
  const std::vector<Case> cases = {
      {{}, true, false, false, false, false, false},
      {{"-d"}, true, false, false, false, true, false},
      {{"-n"}, true, false, false, false, false, true},
      {{"-r"}, false, true, false, false, false, false},
      {{"-s"}, false, false, true, false, false, false},
      {{"-l"}, false, false, false, true, false, false},
      {{"-x", "-r"}, true, true, false, false, false, false},
      {{"--hex", "--rgb", "--hsl", "--lab", "--dominance", "--name"}, true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.switches;
    args.push_back("a.png");
    const RunOptions o = make_run_options(parse(args));
    const std::vector<bool> got{o.hex, o.rgb, o.hsl, o.lab, o.dominance, o.name};
    const std::vector<bool> want{c.hex, c.rgb, c.hsl, c.lab, c.dominance, c.name};
    EXPECT_EQ(got, want) << ::testing::PrintToString(c.switches);
    EXPECT_FALSE(o.quiet);
  }
}

TEST(RunOptions, QuietHasTwoLongNames) {
  for (const char* spelling : {"-q", "--quiet", "--silent"}) {
    EXPECT_TRUE(make_run_options(parse({spelling, "a.png"})).quiet) << spelling;
  }
}

TEST(RunOptions, AlphaThresholdIsANumberFrom0To255) {
  const std::pair<std::vector<std::string>, std::uint8_t> accepted[] = {
      {{"a.png"}, 0},
      {{"-a", "128", "a.png"}, 128},
      {{"--alpha-threshold=255", "a.png"}, 255},
      {{"-a+7", "a.png"}, 7},
  };
  for (const auto& [args, threshold] : accepted) {
    EXPECT_EQ(make_run_options(parse(args)).alpha_threshold, threshold) << ::testing::PrintToString(args);
  }
  for (const char* bad : {"256", "-1", "x", "", "0x10", "1.5"}) {
    const char* argv[] = {"hueloom", "-a", bad, "a.png"};
    const ParseOutcome outcome = parse_command_line(4, argv);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << bad;
    EXPECT_EQ(std::get<ParseExit>(outcome).status, 1) << bad;
  }
}

TEST(RunOptions, JobsAreANumberFrom0To1024AndZeroIsOnePerProcessor) {
  const std::pair<std::vector<std::string>, unsigned> accepted[] = {
      {{"a.png"}, 1},
      {{"-j", "4", "a.png"}, 4},
      {{"--jobs=15", "a.png"}, 15},
      {{"-j1024", "a.png"}, 1024},
      {{"-j", "0", "a.png"}, available_processors()},
  };
  for (const auto& [args, jobs] : accepted) {
    EXPECT_EQ(make_run_options(parse(args)).jobs, jobs) << ::testing::PrintToString(args);
  }
  EXPECT_GE(available_processors(), 1u);
  EXPECT_LE(available_processors(), max_jobs);
  for (const char* bad : {"1025", "-1", "+2", "x", "", "0x10", "1.5", "99999999999"}) {
    EXPECT_EQ(read_jobs(bad), std::nullopt) << bad;
    const char* argv[] = {"hueloom", "-j", bad, "a.png"};
    const ParseOutcome outcome = parse_command_line(4, argv);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << bad;
    EXPECT_EQ(std::get<ParseExit>(outcome).status, 1) << bad;
  }
}

TEST(RunOptions, MaxTimeIsSecondsFrom1ToADay) {
  const std::pair<std::vector<std::string>, unsigned> accepted[] = {
      {{"a.png"}, 120},
      {{"--max-time", "5", "a.png"}, 5},
      {{"--max-time=86400", "a.png"}, 86400},
  };
  for (const auto& [args, seconds] : accepted) {
    EXPECT_EQ(make_run_options(parse(args)).max_time, seconds) << testing::PrintToString(args);
  }
  for (const char* bad : {"0", "86401", "-1", "+2", "x", "", "1.5", "99999999999"}) {
    EXPECT_EQ(read_max_time(bad), std::nullopt) << bad;
    const char* argv[] = {"hueloom", "--max-time", bad, "a.png"};
    const ParseOutcome outcome = parse_command_line(4, argv);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << bad;
    EXPECT_EQ(std::get<ParseExit>(outcome).status, 1) << bad;
  }
}

TEST(RunOptions, ProgressIsForcedEitherWayOrLeftToTheDriver) {
  const std::pair<std::vector<std::string>, std::optional<bool>> cases[] = {
      {{"a.png"}, std::nullopt},
      {{"--progress", "a.png"}, true},
      {{"--no-progress", "a.png"}, false},
  };
  for (const auto& [args, progress] : cases) {
    EXPECT_EQ(make_run_options(parse(args)).progress, progress) << ::testing::PrintToString(args);
  }
  const char* argv[] = {"hueloom", "--progress", "--no-progress", "a.png"};
  const ParseOutcome outcome = parse_command_line(4, argv);
  ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
  EXPECT_EQ(std::get<ParseExit>(outcome).status, 1);
}

TEST(ReadDelta, AcceptsPlainDecimalsOnly) {
  const std::pair<std::string, std::optional<float>> cases[] = {
      {"0", 0.0f},    {"5", 5.0f},       {"2.5", 2.5f},
      {"010", 10.0f}, {"0.125", 0.125f}, {"", {}},
      {"-1", {}},     {"+1", {}},        {".5", {}},
      {"5.", {}},     {"1e3", {}},       {" 5", {}},
      {"5 ", {}},     {"1.2.3", {}},     {"nan", {}},
      {"inf", {}},    {"0x10", {}},      {std::string(60, '9'), {}},  // beyond single precision
  };
  for (const auto& [text, delta] : cases) EXPECT_EQ(read_delta(text), delta) << text;
}

TEST(ReadColor, TakesHexWithOrWithoutHashAndNamesOfTheTable) {
  const std::pair<std::string, std::optional<RGB>> cases[] = {
      {"#FFFFFF", RGB{255, 255, 255}},
      {"ffffff", RGB{255, 255, 255}},
      {"#336699", RGB{0x33, 0x66, 0x99}},
      {"aBcDeF", RGB{0xAB, 0xCD, 0xEF}},
      {"white", RGB{255, 255, 255}},  // names in either case
      {"WHITE", RGB{255, 255, 255}},
      {"hot lava", RGB{0xAA, 0x00, 0x33}},
      {"#FFF", {}},
      {"#FFFFFFF", {}},
      {"##FFFFFF", {}},
      {"#GGGGGG", {}},
      {"#white", {}},
      {"hotlava", {}},
      {"", {}},
  };
  for (const auto& [text, rgb] : cases) {
    const std::optional<LAB> color = read_color(text);
    ASSERT_EQ(color.has_value(), rgb.has_value()) << text;
    if (rgb) {
      EXPECT_EQ(*color, LAB::from_rgb(*rgb)) << text;
    }
  }
}

TEST(ReadExclude, SplitsAtTheLastSlashAndDefaultsTo5) {
  const LAB white = LAB::from_rgb(RGB{255, 255, 255});
  const std::pair<std::string, std::optional<float>> cases[] = {
      {"white", 5.0f},   {"white/0", 0.0f}, {"#FFFFFF/12.5", 12.5f}, {"white/", {}}, {"white/x", {}},
      {"white/5/5", {}}, {"/5", {}},
  };
  for (const auto& [text, delta] : cases) {
    const std::optional<ExcludedColor> excluded = read_exclude(text);
    ASSERT_EQ(excluded.has_value(), delta.has_value()) << text;
    if (!delta) continue;
    EXPECT_EQ(excluded->color, white) << text;
    EXPECT_EQ(excluded->delta, *delta) << text;
  }
}

TEST(ReadBackground, IsAutoWithAnOptionalDelta) {
  const std::pair<std::string, std::optional<float>> cases[] = {
      {"auto", 10.0f}, {"auto/3", 3.0f}, {"auto/0.5", 0.5f}, {"auto/", {}},
      {"AUTO", {}},    {"on", {}},       {"auto/-1", {}},    {"", {}},
  };
  for (const auto& [text, delta] : cases) EXPECT_EQ(read_background(text), delta) << text;
}

TEST(RunOptions, PaletteControlsAreOffWithoutTheirOptions) {
  const PaletteControls controls = make_run_options(parse({"a.png"})).controls;
  EXPECT_TRUE(controls.exclude.empty());
  EXPECT_FALSE(controls.background);
  EXPECT_FALSE(controls.merge);
  EXPECT_FALSE(controls.snap);
  EXPECT_EQ(controls.sort, SortOrder::dominance);
}

TEST(RunOptions, PaletteControlsAreRead) {
  const PaletteControls controls =
      make_run_options(parse({"--exclude", "white", "--exclude=#000000/2", "a.png", "--background", "auto/4", "--merge",
                              "10", "--snap", "--sort", "hue", "b.png"}))
          .controls;
  ASSERT_EQ(controls.exclude.size(), 2u);
  EXPECT_EQ(controls.exclude[0].color, LAB::from_rgb(RGB{255, 255, 255}));
  EXPECT_EQ(controls.exclude[0].delta, 5.0f);
  EXPECT_EQ(controls.exclude[1].color, LAB::from_rgb(RGB{0, 0, 0}));
  EXPECT_EQ(controls.exclude[1].delta, 2.0f);
  EXPECT_EQ(controls.background, 4.0f);
  EXPECT_EQ(controls.merge, 10.0f);
  EXPECT_TRUE(controls.snap);
  EXPECT_EQ(controls.sort, SortOrder::hue);
  const std::pair<std::string, SortOrder> orders[] = {{"dominance", SortOrder::dominance},
                                                      {"lightness", SortOrder::lightness},
                                                      {"hue", SortOrder::hue},
                                                      {"chroma", SortOrder::chroma}};
  for (const auto& [name, order] : orders) {
    EXPECT_EQ(make_run_options(parse({"--sort", name, "a.png"})).controls.sort, order) << name;
  }
}

TEST(RunOptions, BadPaletteControlValuesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--exclude", "nosuch"}, {"--exclude", "white/x"}, {"--exclude"},      {"--background", "on"}, {"--background"},
      {"--merge", "-1"},       {"--merge", "ten"},       {"--sort", "name"}, {"--sort", "Hue"},
  };
  for (std::vector<std::string> args : cases) {
    args.insert(args.begin(), "hueloom");
    args.push_back("a.png");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    ::testing::internal::CaptureStderr();
    const ParseOutcome outcome = parse_command_line(static_cast<int>(argv.size()), argv.data());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << ::testing::PrintToString(args);
    EXPECT_EQ(std::get<ParseExit>(outcome).status, 1) << ::testing::PrintToString(args);
  }
}

TEST(IsValidUtf8, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("photo.png"));
  EXPECT_TRUE(is_valid_utf8("\xe6\xb7\xb1\xe7\xb7\x91.png"));  // 深緑
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x8e\xa8"));              // U+1F3A8
  for (const char* bad : {"\xff", "a\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\xb7"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << ::testing::PrintToString(std::string(bad));
  }
}

}  // namespace
}  // namespace hueloom
