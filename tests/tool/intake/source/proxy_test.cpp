#include "main/intake/source/proxy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scoped_env.hpp"

namespace hueloom {
namespace {

using Env = std::map<std::string, std::string>;

// Every variable the cases name.
const char* const proxy_variables[] = {"HTTP_PROXY",     "http_proxy", "HTTPS_PROXY", "https_proxy",
                                       "REQUEST_METHOD", "ALL_PROXY",  "all_proxy"};

TEST(ProxyTest, ChoosesBySchemeFromTheNamedVariablesOnly) {
  struct Case {
    const char* scheme;
    Env env;
    const char* expected;
  };
  const Case cases[] = {
      {"http", {}, ""},
      {"http", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://up:1"},
      {"http", {{"http_proxy", "http://low:1"}}, "http://low:1"},
      {"http", {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, "http://low:1"},
      {"http", {{"HTTP_PROXY", "http://up:1"}, {"REQUEST_METHOD", "GET"}}, ""},
      {"http", {{"http_proxy", "http://low:1"}, {"REQUEST_METHOD", ""}}, ""},
      {"http", {{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://all:1"}}, ""},
      {"https", {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}}, "http://up:1"},
      {"https", {{"https_proxy", "http://low:1"}}, "http://low:1"},
      {"https", {{"HTTPS_PROXY", "http://up:1"}, {"REQUEST_METHOD", "GET"}}, "http://up:1"},
      {"https", {{"HTTP_PROXY", "http://h:1"}, {"all_proxy", "http://all:1"}}, ""},
  };
  for (const Case& c : cases) {
    // Exactly the case's variables are set while it runs.
    hueloom::testing::ScopedEnv environment(c.env);
    for (const char* name : proxy_variables) {
      if (c.env.count(name) == 0) environment.unset(name);
    }
    EXPECT_EQ(proxy_from_environment(c.scheme), c.expected) << c.scheme << " with " << c.env.size() << " variables";
  }
}

}  // namespace
}  // namespace hueloom
