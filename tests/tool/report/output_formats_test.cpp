#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "main/report/report.hpp"

namespace hueloom {
namespace {

// lab(50, 0, 0) is #767676. Built on first use: the name table must not be
// built before the tests that watch its first use.
const InputRecord& gray_record() {
  static const InputRecord record{"http://user:***@host/a.png",
                                  color_records(palette_colors(std::vector<PaletteEntry>{{LAB{50, 0, 0}, 1.0f}})),
                                  12,
                                  {}};
  return record;
}
const InputRecord failed{"missing.png", {}, 0, "No such file or directory (os error 2)"};

// What intake gives for the two records.
const Expected<ImagePalette, IntakeError>& gray_outcome() {
  static const Expected<ImagePalette, IntakeError> outcome =
      ImagePalette{palette_colors(std::vector<PaletteEntry>{{LAB{50, 0, 0}, 1.0f}}), 12, {}, {}, {}};
  return outcome;
}
const Expected<ImagePalette, IntakeError> failed_outcome = Unexpected{IntakeError{*failed.error}};

RunOptions in_format(std::string format) {
  RunOptions options;
  options.format = std::move(format);
  return options;
}

TEST(JsonFormat, StringsAreEscapedAndStayValidUtf8) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {"\x01", "\"\\u0001\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
      // DEL, C1 controls and U+FFFE/U+FFFF escaped; their neighbours raw.
      {"\x7f\xc2\x80\xc2\x9f\xef\xbf\xbe\xef\xbf\xbf", "\"\\u007f\\u0080\\u009f\\ufffe\\uffff\""},
      {"\x7e\xc2\xa0\xef\xbf\xbd\xef\xbe\xbf", "\"\x7e\xc2\xa0\xef\xbf\xbd\xef\xbe\xbf\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

TEST(JsonFormat, ObjectsParseWithEveryField) {
  const InputRecord& gray = gray_record();
  const auto object = nlohmann::json::parse(json_object(gray, 42));
  EXPECT_EQ(object["input"], "http://user:***@host/a.png");
  EXPECT_EQ(object["elapsed_ms"], 12);
  EXPECT_EQ(object["seed"], 42);
  const auto& color = object["colors"].at(0);
  EXPECT_EQ(color["hex"], "#767676");
  EXPECT_EQ(color["rgb"], nlohmann::json::parse("[118, 118, 118]"));
  EXPECT_EQ(color["lab"], nlohmann::json::parse("[50, 0, 0]"));
  EXPECT_EQ(color["dominance"], 1);
  EXPECT_TRUE(color["name"].is_string());
  EXPECT_TRUE(color["name_difference"].is_number());
  EXPECT_FALSE(nlohmann::json::parse(json_object(gray, std::nullopt)).contains("seed"));
  EXPECT_EQ(json_object(failed, 1), R"j({"input": "missing.png", "error": "No such file or directory (os error 2)"})j");
}

TEST(JsonFormat, DocumentIsAnArrayInInputOrder) {
  const InputRecord& gray = gray_record();
  const RunOptions options = in_format("json");
  Report output(options, 2);
  EXPECT_EQ(output.start(), "");
  EXPECT_EQ(output.add(gray.input, gray_outcome()), "");
  EXPECT_EQ(output.add(failed.input, failed_outcome), "");
  const auto document = nlohmann::json::parse(output.finish());
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document[1]["input"], "missing.png");
  EXPECT_EQ(Report(options, 0).finish(), "[]\n");
}

TEST(CsvFormat, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"a.png", "a.png"},   {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"cr\r", "\"cr\r\""}, {"lf\n", "\"lf\n\""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
  EXPECT_EQ(csv_rows(failed), "");
  EXPECT_TRUE(csv_rows(gray_record()).starts_with("http://user:***@host/a.png,1,#767676,118,118,118,0,0,"));
}

TEST(CssFormat, CommentCannotEndEarlyAndFailuresHaveNoRule) {
  InputRecord odd = gray_record();
  odd.input = "a*/b.png";
  EXPECT_TRUE(css_rule(odd, 3).starts_with("/* a*\\/b.png */\n:root {\n  --hueloom-3-1: #767676;\n"));
  EXPECT_EQ(css_rule(failed, 0), "");
}

TEST(GplFormat, InputsOnOneLineAndFailuresLeftOut) {
  InputRecord odd = gray_record();
  odd.input = "two\nlines.png";
  const InputRecord records[] = {odd, failed};
  const std::string palette = gpl_palette(records);
  EXPECT_TRUE(palette.starts_with("GIMP Palette\nName: two lines.png\nColumns: 1\n# two lines.png\n118 118 118\t"));
  EXPECT_EQ(palette.find("missing"), std::string::npos);
}

TEST(GplFormat, NameIsTheInputsForOneAndTheProgramsForSeveral) {
  const InputRecord& gray = gray_record();
  const InputRecord one[] = {gray, failed};
  const InputRecord two[] = {gray, gray};
  EXPECT_TRUE(gpl_palette(one).starts_with("GIMP Palette\nName: http://user:***@host/a.png\n"));
  EXPECT_TRUE(gpl_palette(two).starts_with("GIMP Palette\nName: hueloom\nColumns: 1\n"));
  EXPECT_TRUE(gpl_palette({}).starts_with("GIMP Palette\nName: hueloom\nColumns: 0\n"));
}

// A swatch wide enough has its labels drawn in it, squeezed when they must
// be; a narrower one has them in the legend under the strip.
TEST(SvgFormat, LabelsNeverOverflowTheirSwatch) {
  InputRecord record = gray_record();
  record.colors[0].name = "A Rather Long Color Name Indeed";
  for (const float share : {1.0f, 0.25f, 0.2f, 0.01f, 0.0f}) {
    record.colors[0].share = share;
    const InputRecord records[] = {record};
    const std::string svg = svg_document(records);
    const float width = share * 800;
    const std::size_t legend = svg.find("<g>", svg.find("<g>") + 1);
    std::size_t at = 0;
    int labels = 0;
    while ((at = svg.find("textLength=\"", at)) != std::string::npos) {
      at += 12;
      EXPECT_LE(std::stof(svg.substr(at)), width - 8) << share;
      EXPECT_LT(at, legend) << share;
      ++labels;
    }
    // Inside the swatch in its text color, or both in the legend in black.
    if (labels == 2) {
      EXPECT_EQ(legend, std::string::npos) << share;
      EXPECT_NE(svg.find("fill=\"" + record.colors[0].text_color + "\" textLength"), std::string::npos);
    } else {
      EXPECT_EQ(labels, 0) << share;
      EXPECT_NE(legend, std::string::npos) << share;
      EXPECT_NE(svg.find("fill=\"#000000\">A Rather Long", legend), std::string::npos) << svg;
    }
    EXPECT_EQ(labels == 2, share >= 0.25f) << share;  // 0.25: squeezed to fit
  }
}

std::string be16(unsigned value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string be32(std::uint32_t value) {
  return be16(value >> 16) + be16(value & 0xFFFF);
}

std::string utf16(std::u16string_view text) {
  std::string out = be16(static_cast<unsigned>(text.size() + 1));
  for (const char16_t unit : text) out += be16(unit);
  return out + be16(0);
}

TEST(AseFormat, GroupPerInputAndGlobalRgbColors) {
  InputRecord gray = gray_record();
  gray.input = "a\xF0\x9F\x8E\xA8";  // U+1F3A8, a surrogate pair in UTF-16
  const InputRecord records[] = {gray, failed};
  std::uint32_t channel = 0;
  const float value = 118 / 255.0f;
  std::memcpy(&channel, &value, sizeof channel);
  const std::string group = utf16(u"a\U0001F3A8");
  const std::string color = utf16(u"#767676") + "RGB " + be32(channel) + be32(channel) + be32(channel) + be16(0);
  const std::string expected = std::string("ASEF") + be16(1) + be16(0) + be32(3) +                      //
                               be16(0xC001) + be32(static_cast<std::uint32_t>(group.size())) + group +  //
                               be16(0x0001) + be32(static_cast<std::uint32_t>(color.size())) + color +  //
                               be16(0xC002) + be32(0);
  EXPECT_EQ(ase_swatches(records, false), expected);
  // With names, the color is named after its nearest name.
  const std::string named = ase_swatches(records, true);
  std::u16string name(gray.colors[0].name.begin(), gray.colors[0].name.end());  // the names are ASCII
  EXPECT_NE(named.find(utf16(name) + "RGB "), std::string::npos);
  EXPECT_EQ(ase_swatches({}, false), std::string("ASEF") + be16(1) + be16(0) + be32(0));
}

TEST(AseFormat, LongNamesAreCutAtAWholeCharacter) {
  InputRecord gray = gray_record();
  gray.input = std::string(65533, 'a') + "\xF0\x9F\x8E\xA8";  // the pair would end past 65,534 units
  const InputRecord records[] = {gray};
  const std::string ase = ase_swatches(records, false);
  EXPECT_EQ(ase.substr(18, 2), be16(65534));
  EXPECT_EQ(ase.substr(20 + 2 * 65533, 4), be16(0) + be16(0x0001));  // the zero, then the color's block
  gray.input.pop_back();  // three bytes that are not UTF-8, a U+FFFD each: the first one fits
  const InputRecord cut[] = {gray};
  const std::string cut_ase = ase_swatches(cut, false);
  EXPECT_EQ(cut_ase.substr(18, 2), be16(65535));
  EXPECT_EQ(cut_ase.substr(20 + 2 * 65533, 4), be16(0xFFFD) + be16(0));
}

TEST(HtmlFormat, PageLoadsNothingAndShowsFailures) {
  const std::string start = html_page_start();
  EXPECT_NE(start.find("content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'\""), std::string::npos);
  EXPECT_EQ(start.find("<script"), std::string::npos);
  const InputRecord odd{"<b>&.png", {}, 0, "bad \"data\""};
  EXPECT_EQ(
      html_section(odd, {}),
      "<section class=\"failed\">\n<h2>&lt;b&gt;&amp;.png</h2>\n<p>Failed: bad &quot;data&quot;</p>\n</section>\n");
  EXPECT_EQ(html_page_end(), "</body>\n</html>\n");
}

TEST(HtmlFormat, SwatchesInTheirTextColorAndThePictureAsADataPng) {
  const InputRecord& gray = gray_record();
  const Picture picture{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  const std::string section = html_section(gray, picture);
  // The PNG signature, base64.
  EXPECT_NE(section.find("<img class=\"picture\" src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  EXPECT_NE(section.find("width=\"2\" height=\"1\""), std::string::npos);
  EXPECT_NE(section.find("style=\"background-color: #767676; color: #000000\""), std::string::npos);
  EXPECT_NE(section.find("<span>#767676</span><span>" + gray.colors[0].name + "</span><span>100%</span>"),
            std::string::npos);
  EXPECT_EQ(html_section(gray, {}).find("<img"), std::string::npos);
}

TEST(SvgFormat, TextIsEscapedForXml) {
  const struct {
    std::string text, xml;
  } cases[] = {
      {"a&b", "a&amp;b"}, {"<x>", "&lt;x&gt;"},           {"\"'", "&quot;&apos;"}, {"bell\x07", "bell\xEF\xBF\xBD"},
      {"tab\t", "tab\t"}, {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.text), c.xml) << c.text;
  EXPECT_EQ(svg_document({}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "width=\"800\" height=\"0\" viewBox=\"0 0 800 0\" font-family=\"sans-serif\" "
            "font-size=\"12\">\n</svg>\n");
}

#define FFFD "\xEF\xBF\xBD"

TEST(PrintableText, ControlsNoncharactersAndBadBytesBecomeReplacements) {
  const struct {
    std::string text, printable;
  } cases[] = {
      {"tab\t lf\n cr\r", "tab\t lf\n cr\r"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xa8 \xef\xb7\x90 " FFFD, "caf\xc3\xa9 \xf0\x9f\x8e\xa8 \xef\xb7\x90 " FFFD},
      {std::string("nul\0", 4), "nul" FFFD},
      {"\x1b[2J\a\x7f", FFFD "[2J" FFFD FFFD},
      {"\xc2\x85\xc2\x9b\xc2\xa0", FFFD FFFD "\xc2\xa0"},  // NEL and CSI; no-break space stays
      {"\xef\xbf\xbe\xef\xbf\xbf", FFFD FFFD},
      {"\xff\xc3", FFFD FFFD},
      {"\xed\xa0\x80", FFFD FFFD FFFD},  // a surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.text), c.printable) << ::testing::PrintToString(c.text);
}

// An input that would set a terminal's title and clear its screen, with a
// CSI of its own (U+009B), DEL, a noncharacter that XML does not allow and
// a byte that is not UTF-8; and a failure whose message holds the same.
constexpr char hostile[] = "e\x1b]0;pwned\a\x1b[2Jx\xc2\x9b\x7f\xef\xbf\xbe\xff.png";
constexpr char replaced[] = "e" FFFD "]0;pwned" FFFD FFFD "[2Jx" FFFD FFFD FFFD FFFD ".png";
constexpr char escaped[] = R"("e\u001b]0;pwned\u0007\u001b[2Jx\u009b\u007f\ufffe)" FFFD R"(.png")";

// Whether `text` is UTF-8 without a control character but tab, line feed
// and carriage return, and without U+FFFE or U+FFFF.
bool is_clean(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();  // throws on bytes that are not UTF-8
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) return false;
    if (byte == 0xC2 && next(1) < 0xA0) return false;
    if (byte == 0xEF && next(1) == 0xBF && next(2) >= 0xBE) return false;
  }
  return true;
}

TEST(OutputFormats, ControlCharactersOfNamesAreEscapedOrReplaced) {
  const Expected<ImagePalette, IntakeError> failure = Unexpected{IntakeError{hostile}};
  const struct {
    std::string format, shown;
  } cases[] = {
      {"json", std::string("\"input\": ") + escaped},          {"jsonl", std::string("\"error\": ") + escaped},
      {"csv", std::string("\r\n") + replaced + ",1,#767676,"}, {"css", std::string("/* ") + replaced + " */\n"},
      {"gpl", std::string("Name: ") + replaced + "\n"},        {"gpl", std::string("\n# ") + replaced + "\n"},
      {"svg", std::string("\">") + replaced + "</text>"},      {"html", std::string("<h2>") + replaced + "</h2>"},
      {"html", std::string("Failed: ") + replaced + "</p>"},
  };
  for (const auto& c : cases) {
    const RunOptions options = in_format(c.format);
    Report report(options, 2);
    std::string out = report.start();
    out += report.add(hostile, gray_outcome());
    out += report.add(hostile, failure);
    out += report.finish();
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.format << ": " << ::testing::PrintToString(out);
    EXPECT_TRUE(is_clean(out)) << c.format << ": " << ::testing::PrintToString(out);
  }
}

}  // namespace
}  // namespace hueloom
