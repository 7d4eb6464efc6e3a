#include "main/intake/source/url_text.hpp"

#include <gtest/gtest.h>

namespace hueloom {
namespace {

// A URL and the form of it shown in messages.
struct Case {
  const char* url;
  const char* shown;
};

TEST(UrlTextTest, ShownFormHidesThePasswordOrALoneUserName) {
  const Case cases[] = {
      {"http://user:secret@host/path", "http://user:***@host/path"},
      {"https://u:p%40ss@h:8443/a?q=1", "https://u:***@h:8443/a?q=1"},
      // A user name without a password may be a token.
      {"http://S3cr3tPW@host", "http://***@host/"},
      {"http://tok%40en:@host/x", "http://***:@host/x"},
      {"HTTPS://S3cr3tPW@host/", "https://***@host/"},
      {"http://:@host/", "http://:@host/"},
      {"http://host", "http://host/"},
      {"http://", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redacted_url(c.url), c.shown) << c.url;
}

TEST(UrlTextTest, MaskingHidesThePasswordOrALoneUserNameAsTyped) {
  const Case cases[] = {
      {"https://user:secret@host/x.png", "https://user:***@host/x.png"},
      {"http://user:secret@host", "http://user:***@host"},
      {"http://u:p@ss@host:8080/x", "http://u:***@host:8080/x"},
      {"https://u:p@host?q=1", "https://u:***@host?q=1"},
      {"https://u:p@host#frag", "https://u:***@host#frag"},
      // A user name alone, or with an empty password, is the secret.
      {"http://S3cr3tPW@host/x.png", "http://***@host/x.png"},
      {"https://u:@host/", "https://***:@host/"},
      {"http://tok:en@x@host/", "http://tok:***@host/"},
      {"http://@host/", "http://@host/"},
      {"http://:@host/", "http://:@host/"},
      {"http://host/a@b:c", "http://host/a@b:c"},
      {"http://host:80/x", "http://host:80/x"},
      // Any scheme, in any case: an input that is a file path to intake
      // shows no secret either.
      {"HTTP://u:pw@host/x.png", "HTTP://u:***@host/x.png"},
      {"Https://S3cr3tPW@host/", "Https://***@host/"},
      {"ftp://u:p@host/", "ftp://u:***@host/"},
      {"git+ssh://tok@host/repo", "git+ssh://***@host/repo"},
      // No scheme: a path.
      {"u:p@host.png", "u:p@host.png"},
      {"dir/x://u:p@host", "dir/x://u:p@host"},
      {"1x://u:p@host", "1x://u:p@host"},
      {"://u:p@host", "://u:p@host"},
      // Passwords with an unencoded "/", "?", "#" or "@": they cannot be
      // parsed, and run to the last "@".
      {"http://alice:S3cr3t/PW@host/x.png", "http://alice:***@host/x.png"},
      {"https://alice:a/b/c@host:8443/x", "https://alice:***@host:8443/x"},
      {"http://alice:pa?ss@host/", "http://alice:***@host/"},
      {"http://alice:pa#ss@host/", "http://alice:***@host/"},
      {"http://alice:p/w@x@host/", "http://alice:***@host/"},
      {"http://alice:S3cr3t/PW", "http://alice:S3cr3t/PW"},  // no "@": no user information
      // A host with a port, and an "@" further on, in the path or query.
      {"http://host:8080/@user/x.png", "http://host:8080/@user/x.png"},
      {"http://[::1]/@x", "http://[::1]/@x"},
      {"http://[::1]:80/a?b=c@d", "http://[::1]:80/a?b=c@d"},
      {"http://u:p@host/x?mail=a@b", "http://u:***@host/x?mail=a@b"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_url_password(c.url), c.shown) << c.url;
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
