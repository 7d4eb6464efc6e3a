#include "main/intake/fetch/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace hueloom {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup lookup(const Env& env) {
  return [&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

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
    EXPECT_EQ(proxy_from_environment(c.scheme, lookup(c.env)), c.expected)
        << c.scheme << " with " << c.env.size() << " variables";
  }
}

}  // namespace
}  // namespace hueloom
