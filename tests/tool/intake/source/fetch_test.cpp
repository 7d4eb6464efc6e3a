// URL fetching against a local server (fetch_server.py beside this file) that each test
// starts on 127.0.0.1 with an ephemeral port.
#include "main/intake/source/fetch.hpp"
#include "main/intake/source/fetch_for_tests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "hueloom/color.hpp"
#include "main/intake/intake.hpp"
#include "scoped_env.hpp"

extern char** environ;

namespace hueloom {
namespace {

using hueloom::testing::ScopedEnv;
using ::testing::EndsWith;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const std::filesystem::path server_script = std::filesystem::path{__FILE__}.parent_path() / "fetch_server.py";

// Short limits, so that the stalling routes fail within a second.
constexpr FetchLimits quick{500ms, 500ms, max_body_bytes};

// The test server as a child process, killed by its PID when the test ends
// (it also exits by itself after a minute).
class ServerProcess {
public:
  explicit ServerProcess(bool tls) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = server_script.string();
    std::vector<char*> argv{const_cast<char*>("python3"), script.data()};
    if (tls) argv.push_back(const_cast<char*>("--tls"));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (FILE* stream = fdopen(out[0], "r")) {
      if (std::fscanf(stream, "%d", &port_) != 1) port_ = 0;
      std::fclose(stream);
    } else {
      close(out[0]);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The proxy variables a developer's shell may carry, cleared for every test.
const std::map<std::string, std::string> no_proxy_env = {
    {"HTTP_PROXY", ""}, {"http_proxy", ""}, {"HTTPS_PROXY", ""}, {"https_proxy", ""},
    {"ALL_PROXY", ""},  {"all_proxy", ""},  {"NO_PROXY", ""},    {"no_proxy", ""},
};

std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

class FetchTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_GT(server_.port(), 0) << "could not start " << server_script; }

  std::string url(const std::string& path, const std::string& userinfo = "") const {
    return "http://" + userinfo + "127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  std::string fetch_text(const std::string& path, const FetchLimits& limits = quick) const {
    auto body = fetch_url(url(path), limits);
    EXPECT_TRUE(body.has_value()) << body.error().message;
    return body ? text(*body) : "";
  }
  std::string fetch_error(const std::string& full_url, const FetchLimits& limits = quick) const {
    auto body = fetch_url(full_url, limits);
    EXPECT_FALSE(body.has_value());
    return body ? "" : body.error().message;
  }

  ScopedEnv env_{no_proxy_env};
  ServerProcess server_{false};
};

TEST_F(FetchTest, ReturnsBodyWhateverTheStatus) {
  std::string image = "\xff\xd8\xff\xe0";
  for (int i = 0; i < 4 * 256; ++i) image += static_cast<char>(i % 256);
  EXPECT_EQ(fetch_text("/image.jpg"), image);
  EXPECT_EQ(fetch_text("/missing"), "<html><body>Not Found</body></html>");
  EXPECT_EQ(fetch_text("/echo/Accept"), "*/*");
}

TEST_F(FetchTest, FollowsNineRedirectsAndFailsOnTheTenth) {
  EXPECT_EQ(fetch_text("/redirect/9"), "end of chain");
  EXPECT_EQ(fetch_error(url("/redirect/10")),
            "error following redirect for url (" + url("/redirect/1") + "): too many redirects");
}

TEST_F(FetchTest, RefusesRedirectToOtherSchemes) {
  EXPECT_EQ(fetch_error(url("/to-file")),
            "error following redirect for url (file:///etc/hostname): "
            "Protocol \"file\" not supported or disabled in libcurl");
}

TEST_F(FetchTest, SendsPercentDecodedCredentialsAsBasicAuthorization) {
  struct Case {
    std::string userinfo, path, expected;
  };
  const Case cases[] = {
      // "user@x:p:ss" and "solo:" in Base64.
      {"user%40x:p%3Ass@", "/echo/Authorization", "Basic dXNlckB4OnA6c3M="},
      {"solo@", "/echo/Authorization", "Basic c29sbzo="},
      {"user%40x:p%3Ass@", "/to-same-host", "Basic dXNlckB4OnA6c3M="},
      {"user%40x:p%3Ass@", "/to-other-host", "(none)"},
      {"", "/echo/Authorization", "(none)"},
  };
  for (const Case& c : cases) {
    auto body = fetch_url(url(c.path, c.userinfo), quick);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    EXPECT_EQ(text(*body), c.expected) << c.userinfo << c.path;
  }
}

TEST_F(FetchTest, KeepsThePasswordOutOfMessages) {
  EXPECT_EQ(fetch_error(url("/redirect/10", "user:s3cret@")),
            "error following redirect for url (" + url("/redirect/1", "user:***@") + "): too many redirects");
  EXPECT_EQ(fetch_error(url("/stall-response", "user:s3cret@")),
            "error sending request for url (" + url("/stall-response", "user:***@") + "): operation timed out");
  // A token in the user name's place.
  EXPECT_EQ(fetch_error(url("/redirect/10", "S3cr3tPW@")),
            "error following redirect for url (" + url("/redirect/1", "***@") + "): too many redirects");
}

TEST_F(FetchTest, BoundsTheBodySize) {
  const FetchLimits small{500ms, 500ms, 1000};
  EXPECT_EQ(fetch_text("/sized/1000", small).size(), 1000u);
  EXPECT_EQ(fetch_text("/unsized/1000", small).size(), 1000u);
  for (const char* path : {"/sized/1001", "/unsized/1001", "/unsized/100000"}) {
    EXPECT_EQ(fetch_error(url(path), small),
              "request or response body error for url (" + url(path) + "): response body is larger than 1000 bytes");
  }
}

TEST_F(FetchTest, LimitsTheWaitForTheResponseAndForEachRead) {
  EXPECT_EQ(fetch_error(url("/stall-response")),
            "error sending request for url (" + url("/stall-response") + "): operation timed out");
  EXPECT_EQ(fetch_error(url("/stall-body")),
            "error decoding response body for url (" + url("/stall-body") + "): operation timed out");
  // The response limit covers the whole redirect chain: each answer comes
  // within it, all of them together do not.
  const std::string chain_error = fetch_error(url("/slow-redirect/2/400"));
  EXPECT_THAT(chain_error, StartsWith("error sending request for url (" + url("/slow-redirect/")));
  EXPECT_THAT(chain_error, EndsWith("): operation timed out"));
}

TEST_F(FetchTest, SlowSteadyBodyIsNotCutOff) {
  // 12 bytes 100 ms apart take longer than both limits together.
  EXPECT_EQ(fetch_text("/trickle/12/100"), "tttttttttttt");
}

TEST_F(FetchTest, AbandonsATransferBelowTheLowestSpeed) {
  // 20 bytes a second for a second and a half: enough for a floor of 10
  // bytes a second, too slow for one of 1,000.
  FetchLimits slow_floor = quick;
  slow_floor.low_speed_bytes = 10;
  slow_floor.low_speed_time = 1s;
  EXPECT_EQ(fetch_text("/trickle/30/50", slow_floor), std::string(30, 't'));
  FetchLimits fast_floor = slow_floor;
  fast_floor.low_speed_bytes = 1000;
  EXPECT_EQ(fetch_error(url("/trickle/30/50"), fast_floor),
            "error decoding response body for url (" + url("/trickle/30/50") + "): operation timed out");
}

// A server that takes the request and then sends nothing: the speed check
// sees no bytes at all, and ends the transfer as the time limit of the
// step under way does, whether it comes first or at the same moment.
TEST_F(FetchTest, SpeedCheckOnASilentServerIsATimeout) {
  struct Case {
    const char* path;
    std::chrono::milliseconds limit;
    const char* kind;
  };
  const Case cases[] = {
      {"/stall-response", 5000ms, "error sending request"},
      {"/stall-response", 1000ms, "error sending request"},  // the tool's own proportion
      {"/stall-body", 5000ms, "error decoding response body"},
      {"/stall-body", 1000ms, "error decoding response body"},
  };
  for (const Case& c : cases) {
    const FetchLimits limits{c.limit, c.limit, max_body_bytes, 1'000, 1s};
    EXPECT_EQ(fetch_error(url(c.path), limits),
              std::string{c.kind} + " for url (" + url(c.path) + "): operation timed out")
        << c.path << " " << c.limit.count();
  }
}

// Servers that misbehave: each ends promptly with the kind of the step that
// failed.
TEST_F(FetchTest, HostileServersEndWithTheRightKind) {
  const FetchLimits small{500ms, 500ms, 1000};
  EXPECT_EQ(fetch_error(url("/loop"), small),
            "error following redirect for url (" + url("/loop") + "): too many redirects");
  // The body bound stops a body that never ends.
  EXPECT_EQ(fetch_error(url("/endless"), small), "request or response body error for url (" + url("/endless") +
                                                     "): response body is larger than 1000 bytes");
  // Headers that never end: libcurl's bound on their size, or the response
  // limit when they come slowly.
  EXPECT_THAT(
      fetch_error(url("/endless-headers"), small),
      StartsWith("error sending request for url (" + url("/endless-headers") + "): Too large response headers"));
  EXPECT_EQ(fetch_error(url("/slow-headers"), small),
            "error sending request for url (" + url("/slow-headers") + "): operation timed out");
  EXPECT_EQ(fetch_error(url("/reset-body"), small), "request or response body error for url (" + url("/reset-body") +
                                                        "): Recv failure: Connection reset by peer");
}

// Neither the content type nor the status decides the format: a PNG
// labelled as HTML still gives its palette through the whole intake.
TEST_F(FetchTest, PngWithALyingContentTypeGivesAPalette) {
  const auto result = hueloom(url("/png-as-html"), 3);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(result->palette.size(), 1u);
  const LAB red = LAB::from_rgb({255, 0, 0});
  EXPECT_EQ(RGB::from_lab(result->palette[0].centroid).hex(), RGB::from_lab(red).hex());
}

// No encoding was asked for: a compressed body arrives as sent (chunks are
// still joined), and then is no image.
TEST_F(FetchTest, LeavesUnaskedEncodingsAsTheyAre) {
  for (const char* path : {"/gzip/content", "/gzip/transfer", "/gzip/transfer-chunked"}) {
    const std::string body = fetch_text(path);
    EXPECT_THAT(body, StartsWith("\x1f\x8b")) << path;
    EXPECT_EQ(fetch_text("/gzip/content"), body) << path;
    EXPECT_EQ(hueloom(url(path), 3).error().message, "The image format could not be determined") << path;
  }
}

TEST_F(FetchTest, TakesTheProxyFromTheEnvironmentOnly) {
  const std::string proxy = url("");
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", proxy}}, "proxied"},
      {{{"http_proxy", proxy}}, "proxied"},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}, {"no_proxy", "*"}}, "proxied"},
      {{{"HTTP_PROXY", proxy}, {"REQUEST_METHOD", "GET"}}, "direct"},
      {{{"HTTPS_PROXY", proxy}, {"ALL_PROXY", proxy}, {"all_proxy", proxy}}, "direct"},
  };
  for (const Case& c : cases) {
    ScopedEnv env{c.env};
    EXPECT_EQ(fetch_text("/via-proxy"), c.expected) << c.env.begin()->first;
  }
}

TEST(FetchFailureTest, UnusableUrlIsABuilderError) {
  EXPECT_EQ(fetch_url("http://").error().message, "builder error: No host part in the URL");
  EXPECT_EQ(fetch_url("file:///etc/hostname").error().message, "builder error: URL scheme is not http or https");
}

TEST(FetchFailureTest, RefusedConnectionIsASendingError) {
  // A port that was just free: bound, then closed again.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string url = "http://127.0.0.1:" + port + "/";
  EXPECT_THAT(fetch_url(url, quick).error().message,
              StartsWith("error sending request for url (" + url + "): Failed to connect to 127.0.0.1 port " + port));
}

TEST(FetchFailureTest, UntrustedCertificateFailsVerification) {
  ScopedEnv env{no_proxy_env};
  ServerProcess server{true};
  ASSERT_GT(server.port(), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/image.jpg";
  EXPECT_EQ(fetch_url(url, quick).error().message,
            "error sending request for url (" + url + "): SSL certificate problem: self-signed certificate");
}

}  // namespace
}  // namespace hueloom

namespace hueloom {
namespace {

TEST(FetchFailureTest, ProxyPasswordIsNotShown) {
  for (const std::string proxy : {"http://user:secret@[::1", "socks9://user:secret@127.0.0.1:1"}) {
    std::map<std::string, std::string> env = no_proxy_env;
    env["HTTP_PROXY"] = proxy;
    ScopedEnv scoped{env};
    const std::string message = fetch_url("http://127.0.0.1:1/", quick).error().message;
    EXPECT_THAT(message, StartsWith("error sending request for url (http://127.0.0.1:1/): ")) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace hueloom
