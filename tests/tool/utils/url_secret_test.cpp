/*
 * Runs mask_url_secrets over whole messages and compares the text that would be shown.
 */
#include "utils/url_secret.hpp"

#include <gtest/gtest.h>

using namespace hueloom;

TEST(MaskUrlSecrets, EveryUrlInAMessage) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Cannot write to http://S3cr3tPW@h/x.png: No such file", "Cannot write to http://***@h/x.png: No such file"},
      {"cannot open the input list HTTP://u:pw@h/list: gone", "cannot open the input list HTTP://u:***@h/list: gone"},
      {"error: --bogus=https://u:pw@h/x was not expected", "error: --bogus=https://u:***@h/x was not expected"},
      {"two: a://x:1@h b://y:2@h", "two: a://x:***@h b://y:***@h"},
      // Already masked, or nothing to mask.
      {"http://u:***@h/", "http://u:***@h/"},
      {"no url here: ://@ and 1://x@y", "no url here: ://@ and 1://x@y"},
      {"http://host:8080/a@b", "http://host:8080/a@b"},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(mask_url_secrets(text), shown) << text;
}
