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

// A file name or a server's text cannot send the terminal a control
// sequence of its own.
TEST(RunMessages, ControlCharactersAreEscaped) {
  EXPECT_EQ(announcement_line(2, "\x1b]0;title\ax.png"), std::string(WHITE) + BOLD + "Creating a palette of " + BLUE +
                                                             "2 " + WHITE + "colors from " + BLUE +
                                                             "\\u{1b}]0;title\\u{7}x.png" + RESET + "\n");
  EXPECT_EQ(failure_line("bad \x1b[2J text", true), "Problem creating palette: bad \\u{1b}[2J text");
}

TEST(RunMessages, AnnouncementNeverShowsAUrlPassword) {
  EXPECT_NE(announcement_line(5, "https://me:hunter2@example.test/a.png").find("https://me:***@example.test/a.png"),
            std::string::npos);
  // A URL that cannot be parsed too (the cases are in url_text_test.cpp).
  EXPECT_NE(announcement_line(5, "http://alice:S3cr3t/PW@host/x.png").find("http://alice:***@host/x.png"),
            std::string::npos);
}

}  // namespace
}  // namespace hueloom
