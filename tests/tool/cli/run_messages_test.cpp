#include "main/cli/run_messages.hpp"

#include <gtest/gtest.h>

namespace hueloom {
namespace {

#define ESC "\x1b"
constexpr char WHITE[] = ESC "[38;5;7m";
constexpr char BLUE[] = ESC "[38;5;4m";
constexpr char GREEN[] = ESC "[38;5;2m";
constexpr char RED[] = ESC "[38;5;1m";
constexpr char BOLD[] = ESC "[1m";
constexpr char RESET[] = ESC "[m";

TEST(RunMessages, AnnouncementSuccessAndFailureLines) {
  EXPECT_EQ(announcement_line(3, "photo.jpg"), std::string(WHITE) + BOLD + "Creating a palette of " + BLUE + "3 " +
                                                   WHITE + "colors from " + BLUE + "photo.jpg" + RESET + "\n");
  EXPECT_EQ(success_line(1234), std::string(GREEN) + BOLD + "\u2713 Success!" + RESET + " Took 1234ms\n");
  EXPECT_EQ(failure_line("boom (os error 2)", false),
            std::string(RED) + BOLD + "Problem creating palette:" + RESET + " boom (os error 2)");
  EXPECT_EQ(failure_line("boom (os error 2)", true), "Problem creating palette: boom (os error 2)");
}

TEST(RunMessages, FailureLineNamesTheInputWithoutItsPassword) {
  EXPECT_EQ(failure_line_for("https://me:hunter2@example.test/a.png", "boom", true),
            "Problem creating palette for https://me:***@example.test/a.png: boom");
  EXPECT_EQ(failure_line_for("a.png", "boom", false),
            std::string(RED) + BOLD + "Problem creating palette for a.png:" + RESET + " boom");
}

TEST(RunMessages, PlainLinesWithoutColor) {
  EXPECT_EQ(announcement_line(3, "photo.jpg", false), "Creating a palette of 3 colors from photo.jpg\n");
  EXPECT_EQ(success_line(1234, false), "\u2713 Success! Took 1234ms\n");
}

TEST(RunMessages, AnnouncementNeverShowsAUrlPassword) {
  EXPECT_NE(announcement_line(5, "https://me:hunter2@example.test/a.png").find("https://me:***@example.test/a.png"),
            std::string::npos);
  struct Case {
    const char* input;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@host/x.png", "https://user:***@host/x.png"},
      {"http://user:secret@host", "http://user:***@host"},
      {"http://u:p@ss@host:8080/x", "http://u:***@host:8080/x"},
      {"https://u:p@host?q=1", "https://u:***@host?q=1"},
      {"https://u:p@host#frag", "https://u:***@host#frag"},
      {"http://user@host/x", "http://user@host/x"},
      {"https://u:@host/", "https://u:@host/"},
      {"http://host/a@b:c", "http://host/a@b:c"},
      {"http://host:80/x", "http://host:80/x"},
      {"HTTP://u:p@host/", "HTTP://u:p@host/"},  // a file path: only lower-case schemes are URLs
      {"ftp://u:p@host/", "ftp://u:p@host/"},
      {"u:p@host.png", "u:p@host.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_url_password(c.input), c.shown) << c.input;
}

}  // namespace
}  // namespace hueloom
