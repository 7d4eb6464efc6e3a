// The decoder child's request on its command line: every field the tool
// sets comes back from the child's argv, and an argv of any other shape is
// not a request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/intake/sandbox/child_request.hpp"

using namespace hueloom;

namespace {

/// `arguments` after a program name, as the child's argv.
std::optional<ChildRequest> parsed(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), decoder_program_name);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  return ChildRequest::parse(static_cast<int>(argv.size()), argv.data());
}

TEST(ChildRequest, EveryFieldComesBackFromTheCommandLine) {
  ChildRequest request;
  request.format = ImageFormat::Avif;
  request.limits.max_pixels = 64ull << 20;
  request.limits.max_memory = 256ull << 20;
  request.limits.max_seconds = 5;
  request.limits.threads = 3;  // the job's share of the processors
  request.to_srgb = true;
  request.parent = 4242;
  const auto back = parsed(request.arguments());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format, ImageFormat::Avif);
  EXPECT_EQ(back->limits.max_pixels, request.limits.max_pixels);
  EXPECT_EQ(back->limits.max_memory, request.limits.max_memory);
  EXPECT_EQ(back->limits.max_seconds, 5u);
  EXPECT_EQ(back->limits.threads, 3u);
  EXPECT_EQ(back->limits.decode_threads(), 3u);
  EXPECT_TRUE(back->to_srgb);
  EXPECT_EQ(back->parent, 4242);
}

TEST(ChildRequest, OtherCommandLinesAreNoRequest) {
  std::vector<std::string> arguments = ChildRequest{}.arguments();
  std::vector<std::string> shorter(arguments.begin(), arguments.end() - 1), longer = arguments;
  longer.push_back("1");
  std::vector<std::string> negative_threads = arguments;
  negative_threads[5] = "-1";  // the field after the time limit
  std::vector<std::string> other_first = arguments;
  other_first.front() = "--help";
  for (const auto& argv : {shorter, longer, negative_threads, other_first}) EXPECT_FALSE(parsed(argv));
  EXPECT_TRUE(parsed(arguments));
}

}  // namespace
