#include "main/intake/fetch/url_text.hpp"

#include <gtest/gtest.h>

namespace hueloom {
namespace {

TEST(UrlTextTest, ShownFormHidesThePassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://user:secret@host/path", "http://user:***@host/path"},
      {"https://u:p%40ss@h:8443/a?q=1", "https://u:***@h:8443/a?q=1"},
      {"http://user@host", "http://user@host/"},
      {"http://host", "http://host/"},
      {"http://", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redacted_url(c.url), c.shown) << c.url;
}

TEST(UrlTextTest, ParsesOnlyHttpAndHttps) {
  auto parsed = parse_fetch_url("https://u:pw@h/x");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->full, "https://u:pw@h/x");
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_EQ(parsed->shown, "https://u:***@h/x");
  EXPECT_EQ(parse_fetch_url("file:///etc/hostname").error(), "URL scheme is not http or https");
  EXPECT_EQ(parse_fetch_url("ftp://h/").error(), "URL scheme is not http or https");
  EXPECT_EQ(parse_fetch_url("http://").error(), "No host part in the URL");
}

}  // namespace
}  // namespace hueloom
