#include "main/cli/input_list.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/cli/input_source.hpp"

namespace hueloom {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A temporary file holding `bytes`, NUL bytes included.
File memory_file(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return File(file);
}

// Every entry of the list `bytes`, read to its end.
std::vector<std::string> entries(const std::string& bytes, bool nul) {
  const File file = memory_file(bytes);
  InputList list(file.get(), nul);
  std::vector<std::string> out;
  for (;;) {
    auto entry = list.next();
    EXPECT_TRUE(entry.has_value()) << entry.error();
    if (!entry || !entry->has_value()) return out;
    out.push_back(**entry);
  }
}

TEST(InputList, SplitsEntriesInLineAndNulMode) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    bool nul;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty list", "", false, {}},
      {"only line feeds", "\n\n\n", false, {}},
      {"empty lines skipped", "a.png\n\n\nb.png\n", false, {"a.png", "b.png"}},
      {"last line without a line feed", "a.png\nb.png", false, {"a.png", "b.png"}},
      {"CR LF lines", "a.png\r\nb.png\r\n", false, {"a.png", "b.png"}},
      {"only the ending CR dropped", "a\rb.png\r\r\n", false, {"a\rb.png\r"}},
      {"a line of one CR is empty", "\r\na.png\n", false, {"a.png"}},
      {"spaces kept", " a b.png \n", false, {" a b.png "}},
      {"NUL mode", "a.png\0b c.png\0"s, true, {"a.png", "b c.png"}},
      {"NUL mode keeps line feeds and CR", "a\nb.png\r\0\0c.png"s, true, {"a\nb.png\r", "c.png"}},
      {"NUL bytes kept in line mode", "a\0b\n"s, false, {"a\0b"s}},
  };
  for (const Case& c : cases) EXPECT_EQ(entries(c.bytes, c.nul), c.expected) << c.what;
}

TEST(InputList, AnEntryTooLongIsAnErrorNotAnEndlessRead) {
  const std::string longest(longest_list_entry, 'x');
  EXPECT_EQ(entries(longest + "\nb", false), (std::vector<std::string>{longest, "b"}));
  const File file = memory_file(longest + "x\n");
  InputList list(file.get(), false);
  const auto entry = list.next();
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error(), "an entry of the input list is longer than 65536 bytes");
}

TEST(InputSource, CommandLineInputsComeFirstAndCountsApplyInOrder) {
  RunOptions options;
  options.input = {"a.png", "b.png"};
  options.count = {3, 4, 2};
  File file = memory_file("c.png\nd.png\n-\n-\n");
  InputSource source(options, file.release());  // the source closes it
  std::vector<std::pair<std::string, int>> given;
  for (int i = 0; i < 5; ++i) {
    auto input = source.next();
    ASSERT_TRUE(input.has_value()) << input.error();
    given.emplace_back((*input)->text, (*input)->count);
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"a.png", 3}, {"b.png", 4}, {"c.png", 2}, {"d.png", default_count}, {"-", default_count}};
  EXPECT_EQ(given, expected);
  const auto second_stdin = source.next();
  ASSERT_FALSE(second_stdin.has_value());
  EXPECT_EQ(second_stdin.error(), "standard input (-) can be read only once per run");
}

// What a source gives for each of its inputs, to its end or its first
// error: "<text> <count>", then " refused: <message>" for a refused entry;
// "error: <message>" for an error.
std::vector<std::string> outcomes(RunOptions options, const std::string& list) {
  File file = memory_file(list);
  InputSource source(options, file.release());  // the source closes it
  std::vector<std::string> out;
  for (;;) {
    auto input = source.next();
    if (!input) {
      out.push_back("error: " + input.error());
      return out;
    }
    if (!*input) return out;
    out.push_back((*input)->text + " " + std::to_string((*input)->count));
    if ((*input)->refused) out.back() += " refused: " + *(*input)->refused;
  }
}

TEST(InputSource, WithKeepGoingABadEntryIsRefusedInItsPlace) {
  using namespace std::string_literals;
  const std::string utf8 = " refused: unexpected invalid UTF-8 code point";
  const std::string twice = "standard input (-) can be read only once per run";
  const std::string bad = "a.png\nbad\xff.png\nc.png\n";
  const std::string overlong = std::string(longest_list_entry + 1, 'x') + "\nc.png";
  const std::string too_long = "an entry of the input list is longer than 65536 bytes";
  struct Case {
    const char* what;
    std::vector<std::string> command_line;
    std::string list;
    bool nul;
    bool keep_going;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Without -k the driver ends the run at the entry that is not UTF-8.
      {"not UTF-8", {}, bad, false, false, {"a.png 1", "bad\xff.png 2", "c.png 3"}},
      {"not UTF-8, -k", {}, bad, false, true, {"a.png 1", "bad\\xFF.png 2" + utf8, "c.png 3"}},
      {"not UTF-8 in a NUL list, -k", {}, "a\nb\xc3.png\0c.png"s, true, true, {"a\\nb\\xC3.png 1" + utf8, "c.png 2"}},
      {"bad bytes and control characters, -k", {}, "\x1b\xfe\xff\n", false, true, {"\\u{1b}\\xFE\\xFF 1" + utf8}},
      {"valid UTF-8 is kept, -k", {}, "gr\xc3\xbcn.png\n", false, true, {"gr\xc3\xbcn.png 1"}},
      {"- twice", {}, "-\n-\nc.png\n", false, false, {"- 1", "error: " + twice}},
      {"- twice, -k", {}, "-\n-\nc.png\n", false, true, {"- 1", "- 2 refused: " + twice, "c.png 3"}},
      {"- taken by the command line, -k", {"-"}, "-\n", false, true, {"- 1", "- 2 refused: " + twice}},
      {"an overlong entry still ends the list, -k", {}, overlong, false, true, {"error: " + too_long}},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.input = c.command_line;
    options.count = {1, 2, 3};
    options.null_separated = c.nul;
    options.keep_going = c.keep_going;
    EXPECT_EQ(outcomes(options, c.list), c.expected) << c.what;
  }
}

TEST(InputSource, AMissingListIsNamedInTheError) {
  const auto opened = open_input_list("/nonexistent/list.txt");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "cannot open the input list /nonexistent/list.txt: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace hueloom
