#include "main/cli/argument_secrets.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace hueloom {
namespace {

// The arguments laid out one after the other, each ended by a NUL, as the
// kernel lays out a process's argument memory; the memory after the run.
std::string hidden_memory(const std::vector<std::string>& arguments) {
  std::string memory;
  for (const std::string& argument : arguments) memory += argument + '\0';
  std::vector<char*> argv;
  for (std::size_t at = 0; at < memory.size(); at += std::strlen(memory.data() + at) + 1) {
    argv.push_back(memory.data() + at);
  }
  hide_url_passwords(static_cast<int>(argv.size()), argv.data());
  return memory;
}

TEST(ArgumentSecretsTest, UrlSecretsAreOverwrittenInPlace) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::string> arguments;
    std::string memory;
  };
  const Case cases[] = {
      // Shorter by the password's length less three; NULs fill the end.
      {{"hueloom", "-q", "http://u:secret@h/x.png"}, "hueloom\0-q\0http://u:***@h/x.png\0\0\0\0"s},
      {{"hueloom", "http://alice:S3cr3t/PW@host/x.png", "-c", "3"},
       "hueloom\0http://alice:***@host/x.png\0\0\0\0\0\0\0-c\0003\0"s},
      {{"hueloom", "https://u:abc@h/"}, "hueloom\0https://u:***@h/\0"s},
      // Fewer than three characters: as many stars.
      {{"hueloom", "http://u:pw@h/"}, "hueloom\0http://u:**@h/\0"s},
      // A user name alone, or with an empty password; any scheme, in any case.
      {{"hueloom", "http://S3cr3tPW@h/x.png"}, "hueloom\0http://***@h/x.png\0\0\0\0\0\0"s},
      {{"hueloom", "http://u:@h/", "HTTP://u:pw@h/x.png", "ftp://tok@h/"},
       "hueloom\0http://*:@h/\0HTTP://u:**@h/x.png\0ftp://***@h/\0"s},
      // Nothing else changes: no secret, no URL, the program's own name.
      {{"http://u:p@h/", "http://:@h/x.png", "u:p@h.png", "dir/x://u:p@h"},
       "http://u:p@h/\0http://:@h/x.png\0u:p@h.png\0dir/x://u:p@h\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(hidden_memory(c.arguments), c.memory) << c.arguments.back();
}

}  // namespace
}  // namespace hueloom
