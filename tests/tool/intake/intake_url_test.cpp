// URL inputs: the format comes from the body's leading bytes alone. A small
// server on a thread of the test answers every request with one response.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "corpus.hpp"
#include "intake_outcome.hpp"
#include "main/intake/intake.hpp"

using namespace hueloom;
using hueloom::testing::message_of;
using hueloom::testing::undetermined;

namespace {

/// Serves `body` with `status` to every request on 127.0.0.1 at an
/// ephemeral port until it goes out of scope.
class OneResponseServer {
public:
  // The socket is already listening when the constructor returns, so a client may connect before
  // serve() first accepts. If any step of the setup fails, no thread is started and port_ stays 0.
  OneResponseServer(std::string status, std::string content_type, std::string body) {
    response_ = "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is 0, which lets the system choose a free one; getsockname() then
    // writes the chosen port back into `address`.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread reads response_ and listener_ without a lock.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the listener is closed, so it never polls a closed or reused
  // descriptor. It notices stop_ once its current wait ends.
  ~OneResponseServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  OneResponseServer(const OneResponseServer&) = delete;
  OneResponseServer& operator=(const OneResponseServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
  /// Waits up to 100 ms for `fd` to become ready for `events`.
  static bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    // A timeout and a failed poll both give false, and the callers' loops then look at stop_
    // again.
    return ::poll(&p, 1, 100) == 1;
  }

  void serve() {
    while (!stop_) {
      if (!ready(listener_, POLLIN)) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    // The request may arrive in pieces, so the blank line that ends its headers is searched for in
    // everything received so far.
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
      if (!ready(connection, POLLIN)) continue;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t sent = 0;
    while (!stop_ && sent < response_.size()) {
      if (!ready(connection, POLLOUT)) continue;
      // A client that hangs up early would otherwise raise SIGPIPE and end the whole test process.
      // send() may take only part of the data, hence the running offset.
      const ssize_t n = ::send(connection, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string corpus_bytes(const std::string& name) {
  const auto bytes = hueloom::testing::read_file(hueloom::testing::corpus_dir() + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The message is about the format, not the status 404: the body is examined all the same, and the
// .png in the path does not help.
TEST(IntakeUrl, ErrorPageHasNoImageFormat) {
  const OneResponseServer server("404 Not Found", "text/html", "<!DOCTYPE html><title>Not Found</title>");
  const std::string message = message_of(server.url("/photo.png"));
  EXPECT_EQ(message, undetermined);
}

TEST(IntakeUrl, FormatComesFromTheDataNotThePath) {
  const OneResponseServer png("200 OK", "image/jpeg", corpus_bytes("png/valid/basn2c08.png"));
  // Both the path and the content type claim JPEG, yet the PNG data decodes to the three colors
  // asked for.
  const std::string message = message_of(png.url("/photo.jpg"), 3);
  EXPECT_EQ(message, "a palette of 3");

  // TGA has no signature, so it cannot be read from a URL.
  const OneResponseServer tga("200 OK", "image/x-tga", corpus_bytes("tga/valid/200x32_rgba_tl_rle.tga"));
  EXPECT_EQ(message_of(tga.url("/image.tga")), undetermined);
}

TEST(IntakeUrl, SchemeWithoutHostIsABuilderError) {
  // The input passes as a URL by its prefix, so the error comes from building the request and not
  // from looking for a file.
  const std::string message = message_of("http://");
  EXPECT_TRUE(message.starts_with("builder error")) << message;
}
