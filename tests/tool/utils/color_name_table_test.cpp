/*
 * Checks the color-name table from its stored bytes up to name lookup. A small reader written here
 * walks the embedded CBOR map independently of the production decoder, and its pairs serve as the
 * reference for the decoded table. Hand-built CBOR fragments then drive the decoder through
 * accepted and rejected inputs, matching the error texts. Lookups pin both the chosen names and
 * the direction in which the color difference is measured. The table behind get() is shared by the
 * whole process, so the test of its first use runs in a fresh child process.
 */
#include "utils/color_name_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "utils/color_name_data.hpp"
#include "utils/color_name_table_for_tests.hpp"

using namespace hueloom;
using ::testing::HasSubstr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// CBOR text string with a length in the initial byte (up to 23 bytes).
Bytes text(std::string_view s) {
  // The length is added to the text type byte: "Black" starts with 0x65. At 24 bytes the sum would
  // be 0x78, which announces a separate length byte instead, so longer names have to be assembled
  // by hand.
  Bytes out{static_cast<std::uint8_t>(0x60 + s.size())};
  for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The stored pairs in stored order, read straight from the bytes, checking
// the exact encoding on the way: 0xB9 + 2-byte count, keys 0x66 + "rrggbb",
// names 0x60+n (n < 24) or 0x78 n (n >= 24), nothing after the last pair.
std::vector<std::pair<std::string, std::string>> stored_pairs(std::span<const std::uint8_t> data) {
  std::vector<std::pair<std::string, std::string>> pairs;
  EXPECT_GE(data.size(), 3u);
  // EXPECT_GE records a failure but lets the function go on, and ASSERT_GE cannot be used in a
  // function that returns a value. This return keeps the reads of the three header bytes in
  // bounds.
  if (data.size() < 3) return pairs;
  EXPECT_EQ(data[0], 0xB9);
  // The count is big-endian: 0x09 0x8D gives 9 * 256 + 141 = 2445.
  const std::size_t count = data[1] << 8 | data[2];
  std::size_t at = 3;
  // Hands out the next n bytes and moves the position past them. Running out of data throws rather
  // than returning a short string, so the loop below cannot go on with misaligned reads.
  auto take = [&](std::size_t n) {
    if (at + n > data.size()) throw std::out_of_range("stored table ends early");
    std::string s(reinterpret_cast<const char*>(data.data() + at), n);
    at += n;
    return s;
  };
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(take(1)[0]), 0x66) << "key " << i;
    std::string key = take(6);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    const auto initial = static_cast<std::uint8_t>(take(1)[0]);
    std::size_t length = initial - 0x60u;
    if (initial == 0x78) {
      length = static_cast<std::uint8_t>(take(1)[0]);
      // A shorter name would fit in the initial byte, so this insists on the shortest encoding as
      // well as on a readable one.
      EXPECT_GE(length, 24u) << key;
    } else {
      EXPECT_TRUE(initial >= 0x60 && initial < 0x78) << key;
    }
    pairs.emplace_back(std::move(key), take(length));
  }
  EXPECT_EQ(at, data.size()) << "bytes after the map";
  return pairs;
}

bool is_ascii(const std::string& s) {
  // Where char is signed, bytes from 0x80 up are negative and would pass a plain comparison; the
  // cast makes them count as non-ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Goes through parse_key(), so comparisons based on it rely on that parser; the ParseKey test
// checks the parser against literal colors.
LAB lab_of_key(const std::string& key) {
  return LAB::from_rgb(ColorNameTable::parse_key(key).value());
}

}  // namespace

TEST(ColorNameTable, StoredForm) {
  const auto data = embedded_color_names();
  // The counts checked below account for this size: 3 header bytes, 8 bytes per pair for the key
  // and the name's initial byte (19560), 5 extra length bytes for the long names, and 25821 bytes
  // of names.
  EXPECT_EQ(data.size(), 45389u);
  ASSERT_GE(data.size(), 3u);
  EXPECT_EQ(data[1], 0x09);
  EXPECT_EQ(data[2], 0x8D);

  const auto pairs = stored_pairs(data);
  ASSERT_EQ(pairs.size(), 2445u);
  std::set<std::string> names;
  int non_ascii = 0;
  int long_names = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [key, name] = pairs[i];
    // Strictly ascending keys are both sorted and free of repeats. As they all have six lowercase
    // digits, text order is also numeric order.
    if (i > 0) {
      EXPECT_LT(pairs[i - 1].first, key);
    }
    // EveryNameSitsBesideItsColor looks colors up by name, which works only while no two keys
    // share a name.
    EXPECT_TRUE(names.insert(name).second) << "repeated name " << name;
    // Sizes are in bytes, not characters: the name of bfe1e6 shows three characters but takes five
    // bytes.
    EXPECT_GE(name.size(), 3u) << key;
    EXPECT_LE(name.size(), 28u) << key;
    non_ascii += !is_ascii(name);
    long_names += name.size() >= 24;
  }
  EXPECT_EQ(non_ascii, 22);
  EXPECT_EQ(long_names, 5);

  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(pairs[0], Pair("000000", "Black"));
  EXPECT_EQ(pairs[1], Pair("000044", "Endless Galaxy"));
  EXPECT_EQ(pairs[2443], Pair("fffff0", "Ivory"));
  EXPECT_EQ(pairs[2444], Pair("ffffff", "White"));
  const std::map<std::string, std::string> by_key(pairs.begin(), pairs.end());
  EXPECT_EQ(by_key.at("00ff00"), "Green");
  EXPECT_EQ(by_key.at("808080"), "Grey");
  EXPECT_EQ(by_key.at("ff0800"), "Candy Apple Red");
  EXPECT_EQ(by_key.at("bfe1e6"), "H\xE2\x82\x82O");  // H₂O
  // Pure red has no entry of its own, which PureRedIsCandyAppleRed depends on.
  EXPECT_EQ(by_key.count("ff0000"), 0u);
}

TEST(ColorNameTable, EveryNameSitsBesideItsColor) {
  const ColorNameTable& table = ColorNameTable::get();
  ASSERT_EQ(table.names.size(), 2445u);
  ASSERT_EQ(table.colors.size(), 2445u);
  // The decoded lists need not follow the stored order, so entries are matched by name instead of
  // by index.
  std::map<std::string, LAB> color_of_name;
  for (std::size_t i = 0; i < table.names.size(); ++i) color_of_name.emplace(table.names[i], table.colors[i]);
  for (const auto& [key, name] : stored_pairs(embedded_color_names())) {
    ASSERT_EQ(color_of_name.count(name), 1u) << name;
    EXPECT_EQ(color_of_name.at(name), lab_of_key(key)) << name;
  }
  EXPECT_EQ(&ColorNameTable::get(), &table);
  // The count covers the whole process, including calls to get() from tests that ran before this
  // one.
  EXPECT_EQ(color_name_table_builds(), 1);
}

TEST(ColorNameTable, ExactColorsGetTheirOwnNames) {
  const std::pair<RGB, const char*> cases[] = {
      {{0, 0, 0}, "Black"},
      {{255, 255, 255}, "White"},
      {{0, 255, 0}, "Green"},
      {{128, 128, 128}, "Grey"},
      {{0xbf, 0xe1, 0xe6}, "H\xE2\x82\x82O"},
  };
  // A color that is itself in the table is at distance zero from its own entry.
  for (const auto& [rgb, name] : cases) EXPECT_EQ(ColorNameTable::nearest_name(LAB::from_rgb(rgb)), name) << rgb.hex();
}

TEST(ColorNameTable, PureRedIsCandyAppleRed) {
  const LAB red = LAB::from_rgb({255, 0, 0});
  EXPECT_EQ(ColorNameTable::nearest_name(red), "Candy Apple Red");
  const auto nearest = red.nearest(ColorNameTable::get().colors);
  EXPECT_NEAR(nearest.difference, 0.040f, 0.0005f);

  // The runner-up, ff1100, is the nearest once the winner is left out.
  const ColorNameTable& table = ColorNameTable::get();
  // Works on a copy, because the table is shared with the other tests. The index found above
  // refers to this same list, so it names the element to erase.
  std::vector<LAB> others = table.colors;
  others.erase(others.begin() + static_cast<std::ptrdiff_t>(nearest.index));
  const auto second = red.nearest(others);
  EXPECT_EQ(others[second.index], lab_of_key("ff1100"));
  EXPECT_NEAR(second.difference, 0.208f, 0.0005f);
}

// For (0, 136, 221) the CIE94 difference measured from the palette color picks
// "Marina"; measured from each entry it would pick "Magical Merlin", and a
// plain Euclidean distance "Fresh Blue of Bel Air".
TEST(ColorNameTable, MeasuresFromThePaletteColor) {
  const LAB query = LAB::from_rgb({0, 136, 221});
  EXPECT_EQ(ColorNameTable::nearest_name(query), "Marina");

  const ColorNameTable& table = ColorNameTable::get();
  // Plain linear search over all entries with a distance of the caller's choice; on a tie the
  // earlier entry stays.
  auto pick = [&](auto distance) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < table.colors.size(); ++i) {
      if (distance(table.colors[i]) < distance(table.colors[best])) best = i;
    }
    return table.names[best];
  };
  // CIE94 weighs the differences by the chroma of its reference color, so swapping the two colors
  // can change the winner. Here each entry is the reference.
  EXPECT_EQ(pick([&](const LAB& entry) { return entry.delta_e(query); }), "Magical Merlin");
  EXPECT_EQ(pick([&](const LAB& entry) { return std::hypot(entry.l - query.l, entry.a - query.a, entry.b - query.b); }),
            "Fresh Blue of Bel Air");
}

TEST(ColorNameTable, ParseKey) {
  const std::pair<const char*, RGB> good[] = {
      {"ff0800", {255, 8, 0}},
      {"#FF0800", {255, 8, 0}},
      {"+ff0800", {255, 8, 0}},
      {"#+Ff0800", {255, 8, 0}},
      {"ff#08#00#", {255, 8, 0}},
      {"0", {0, 0, 0}},
      {"ff", {0, 0, 255}},
      {"ffffffffffff0800", {255, 8, 0}},   // 64 bits; the high ones are ignored
      {"00000000000ff0800", {255, 8, 0}},  // 17 digits, but fits in 64 bits
  };
  // A "#" is dropped wherever it stands, then one leading "+" is accepted. Only the low 24 bits of
  // the number form the color, so "ff" is 0x0000ff, a pure blue.
  for (const auto& [key, rgb] : good) {
    const auto parsed = ColorNameTable::parse_key(key);
    ASSERT_TRUE(parsed.has_value()) << key << ": " << parsed.error();
    EXPECT_EQ(*parsed, rgb) << key;
  }

  // Messages quote the key as it was given, with its "#". The last key is 2^64, one more than 64
  // bits can hold; together with the 17-digit key accepted above it shows that the value counts,
  // not the number of digits.
  const std::pair<const char*, const char*> bad[] = {
      {"", "color key \"\" is not a hexadecimal number"},
      {"#", "color key \"#\" is not a hexadecimal number"},
      {"-ff0800", "color key \"-ff0800\" is not a hexadecimal number"},
      {"+", "color key \"+\" is not a hexadecimal number"},
      {"++ff", "color key \"++ff\" is not a hexadecimal number"},
      {"xyz", "color key \"xyz\" is not a hexadecimal number"},
      {"0xff0800", "color key \"0xff0800\" is not a hexadecimal number"},
      {"ff 0800", "color key \"ff 0800\" is not a hexadecimal number"},
      {"ff0800+", "color key \"ff0800+\" is not a hexadecimal number"},
      {"10000000000000000", "color key \"10000000000000000\" does not fit in 64 bits"},
  };
  for (const auto& [key, message] : bad) {
    const auto parsed = ColorNameTable::parse_key(key);
    ASSERT_FALSE(parsed.has_value()) << key;
    EXPECT_EQ(parsed.error(), message);
  }
}

TEST(ColorNameTable, DecodesSmallMaps) {
  // Two pairs, stored out of order: the lists follow the map's own order and
  // keep each name beside its color.
  const auto table =
      ColorNameTable::decode(concat({{0xA2}, text("ffffff"), text("White"), text("#000000"), text("Black")}));
  ASSERT_TRUE(table.has_value()) << table.error();
  ASSERT_EQ(table->names.size(), 2u);
  ASSERT_EQ(table->colors.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(table->colors[i], LAB::from_rgb(table->names[i] == "White" ? RGB{255, 255, 255} : RGB{0, 0, 0}));
  }

  // A repeated key keeps the later name.
  const auto repeated = ColorNameTable::decode(concat({{0xA2}, text("1"), text("a"), text("1"), text("b")}));
  ASSERT_TRUE(repeated.has_value()) << repeated.error();
  EXPECT_EQ(repeated->names, std::vector<std::string>{"b"});

  // A 24-byte name in the 1-byte length form.
  const std::string long_name(24, 'n');
  // With braces these are two bytes, the length marker and the length 24; parentheses would make
  // 120 bytes of value 24.
  Bytes long_value{0x78, 24};
  long_value.insert(long_value.end(), long_name.begin(), long_name.end());
  const auto long_table = ColorNameTable::decode(concat({{0xA1}, text("abcdef"), long_value}));
  ASSERT_TRUE(long_table.has_value()) << long_table.error();
  EXPECT_EQ(long_table->names, std::vector<std::string>{long_name});
}

TEST(ColorNameTable, RejectsDefectiveData) {
  const Bytes one_pair = concat({{0xA1}, text("000000"), text("Black")});
  // The defects include wrong types for the map, the key and the name, a byte left over, a name
  // one byte short, and a header that promises 2445 pairs but has none after it.
  const std::pair<Bytes, const char*> cases[] = {
      // Our own checks, word for word.
      {{0xA0}, "the color-name data holds no names"},
      {{0x80}, "the color-name data is not a map"},
      {text("000000"), "the color-name data is not a map"},
      {concat({{0xA1}, text("000000"), {0x01}}), "the name of color key \"000000\" is not text"},
      {concat({{0xA1}, text("000000"), {0x41, 'B'}}), "the name of color key \"000000\" is not text"},
      {concat({{0xA1}, text("000000"), {0xA0}}), "the name of color key \"000000\" is not text"},
      {concat({{0xA1}, text("xyz"), text("Black")}), "color key \"xyz\" is not a hexadecimal number"},
      // The CBOR reader's own messages.
      {concat({one_pair, {0x00}}), "expected end of input"},
      {concat({{0xA1, 0x01}, text("Black")}), "expected length"},
      {concat({{0xA1, 0x41, 'a'}, text("Black")}), "expected length"},
      {Bytes(one_pair.begin(), one_pair.end() - 1), "unexpected end of input"},
      {{0xB9, 0x09, 0x8D}, "unexpected end of input"},
      {concat({{0xC0}, one_pair}), "invalid byte: 0xC0"},
      {{}, "unexpected end of input"},
  };
  for (const auto& [bytes, message] : cases) {
    const auto table = ColorNameTable::decode(bytes);
    ASSERT_FALSE(table.has_value()) << message;
    // The table's own messages start in one of these two ways and must match exactly. The reader's
    // are only searched for the expected words, so other text around them does not matter.
    if (std::string_view(message).starts_with("the ") || std::string_view(message).starts_with("color key")) {
      EXPECT_EQ(table.error(), message);
    } else {
      EXPECT_THAT(table.error(), HasSubstr(message));
    }
  }

  // Deep nesting is refused at the first nested item, without recursion.
  EXPECT_EQ(ColorNameTable::decode(Bytes(1'000'000, 0x81)).error(), "the color-name data is not a map");
  Bytes nested = concat({{0xA1}, text("000000")});
  // Every added 0xA1 opens another one-pair map, the first of them where the name should be.
  nested.resize(nested.size() + 1'000'000, 0xA1);
  EXPECT_EQ(ColorNameTable::decode(nested).error(), "the name of color key \"000000\" is not text");
}

TEST(ColorNameTable, IndefiniteLengthStringsTakeDefiniteChunksOnly) {
  // Chunks of definite length, in a key, a name and an indefinite map.
  const Bytes chunked =
      concat({{0xBF, 0x7F}, text("ff"), text("0800"), {0xFF, 0x7F}, text("Candy "), text("Apple Red"), {0xFF, 0xFF}});
  // 0xBF opens the map and 0x7F each string. The key's chunks join to "ff0800"; the last two 0xFF
  // bytes close the name and then the map.
  const auto table = ColorNameTable::decode(chunked);
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->names, std::vector<std::string>{"Candy Apple Red"});
  EXPECT_EQ(table->colors, std::vector<LAB>{LAB::from_rgb({255, 8, 0})});

  // An indefinite chunk inside one is refused before the reader, which
  // would recurse once per level, sees it: alone, as a key, as a name, deep.
  const char* nested_chunk = "an indefinite-length string holds a chunk that is not of definite length";
  Bytes deep{0xA1};
  deep.resize(1'000'000, 0x7F);
  // The first input is not a map and most are cut short, yet all get this one message, so the
  // chunk check comes before the others. In the fourth, a valid empty chunk precedes the bad one:
  // looking at the first chunk alone is not enough.
  for (const Bytes& bytes :
       {Bytes{0x7F, 0x7F, 0xFF, 0xFF}, Bytes{0xA1, 0x7F, 0x7F, 0xFF, 0xFF},
        concat({{0xA1}, text("000000"), {0x5F, 0x5F}}), concat({{0xA1}, text("000000"), {0x7F, 0x60, 0x7F}}), deep}) {
    const auto refused = ColorNameTable::decode(bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), nested_chunk);
  }
}

TEST(ColorNameTableDeathTest, DefectStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes trailing = concat({{0xA1}, text("000000"), text("Black"), {0x00}});
  EXPECT_DEATH(ColorNameTable::decode_or_die(trailing),
               "^hueloom: internal error: embedded color-name table: .*expected end of input");
  EXPECT_DEATH(ColorNameTable::decode_or_die(Bytes{0xA0}),
               "^hueloom: internal error: embedded color-name table: the color-name data holds no names\n");
  // Intact data comes back as a table through the same function, without ending the process.
  EXPECT_EQ(ColorNameTable::decode_or_die(embedded_color_names()).names.size(), 2445u);
}

// The first use, from many threads at once, in a fresh process (a threadsafe
// death test re-runs this binary for the statement), so that no earlier test
// has built the table yet. Exit code 0 means every check held.
TEST(ColorNameTableConcurrent, FirstUseBuildsOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto first_use = [] {
    // Must come before any call to get(): a table already built during startup would make the rest
    // of the check meaningless.
    if (color_name_table_builds() != 0) {
      std::fprintf(stderr, "built before first use\n");
      std::exit(1);
    }
    constexpr int threads = 8;
    // Holds every worker until the eighth has arrived, so that their first calls to get() overlap
    // as far as possible.
    std::latch start(threads);
    std::vector<const ColorNameTable*> seen(threads);
    std::vector<std::string> names(threads);
    {
      // The jthread destructors join at the end of this inner block. Only after that may seen and
      // names be read; until then each worker writes just its own element, so no lock is needed.
      std::vector<std::jthread> workers;
      for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop changes it while earlier workers are
        // still running.
        workers.emplace_back([&, i] {
          start.arrive_and_wait();
          seen[i] = &ColorNameTable::get();
          names[i] = ColorNameTable::nearest_name(LAB::from_rgb({255, 0, 0}));
        });
      }
    }
    const bool same = std::all_of(seen.begin(), seen.end(), [&](auto* t) { return t == seen[0]; });
    const bool named = std::all_of(names.begin(), names.end(), [](auto& n) { return n == "Candy Apple Red"; });
    const bool once = color_name_table_builds() == 1 && &ColorNameTable::get() == seen[0];
    // EXPECT_EXIT matches this line, and on a failure it shows which check broke. The table size
    // is not part of it and shows only in the exit code.
    std::fprintf(stderr, "same=%d named=%d once=%d\n", same, named, once);
    std::exit(same && named && once && seen[0]->names.size() == 2445 ? 0 : 1);
  };
  EXPECT_EXIT(first_use(), ::testing::ExitedWithCode(0), "same=1 named=1 once=1");
}
