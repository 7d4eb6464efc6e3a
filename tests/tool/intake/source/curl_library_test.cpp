// Loading libcurl at run time, and the errors when it cannot be loaded.
#include "main/intake/source/curl_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hueloom {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(CurlLibraryTest, MissingObjectIsNamedWithTheLoadersReason) {
  auto lib = load_curl_library("libhueloom-absent.so.4");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message,
            "Cannot load libhueloom-absent.so.4: libhueloom-absent.so.4: cannot open shared object file: "
            "No such file or directory");
}

TEST(CurlLibraryTest, ObjectWithoutTheFunctionsFailsAtTheFirstMissingOne) {
  // The C library loads, but has none of libcurl's functions.
  auto lib = load_curl_library("libc.so.6");
  ASSERT_FALSE(lib);
  EXPECT_THAT(lib.error().message, StartsWith("Cannot load libc.so.6: "));
  EXPECT_THAT(lib.error().message, EndsWith("undefined symbol: curl_global_init"));
  // The look-ups after the first failure are skipped.
  EXPECT_THAT(lib.error().message, Not(HasSubstr("curl_free")));
}

TEST(CurlLibraryTest, InstalledLibraryIsLoadedOnceForTheProcess) {
  auto first = curl_library();
  ASSERT_TRUE(first) << first.error().message;
  auto second = curl_library();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  // Through the table, the library answers like the one the headers describe.
  EXPECT_STREQ((*first)->curl_easy_strerror(CURLE_OK), "No error");
  EXPECT_STREQ((*first)->curl_url_strerror(CURLUE_NO_HOST), "No host part in the URL");
}

}  // namespace
}  // namespace hueloom
