// The decoder child process: its answer is the in-process decode bit for
// bit, its confinement refuses files outside the libraries' folders,
// sockets and new processes, and its time limit and death by a signal fail
// the input with their own texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "main/intake/decode/jxl_header.hpp"
#include "main/intake/image/memory_budget.hpp"
#include "main/intake/intake_steps.hpp"
#include "main/intake/sandbox/confinement.hpp"
#include "main/intake/sandbox/decoder_child.hpp"
#include "main/intake/sandbox/decoder_process.hpp"
#include "main/intake/sandbox/reply_wire.hpp"
#include "test_data.hpp"

using namespace hueloom;

namespace {

SampledResult in_process(const std::vector<std::uint8_t>& bytes, ImageFormat format, bool to_srgb) {
  ResamplingSink sink{DecodeLimits{}};
  if (to_srgb) sink.convert_to_srgb();
  return decode_sampled(bytes, format, sink);
}

void expect_same(const SampledResult& child, const SampledResult& here, const std::string& what) {
  ASSERT_EQ(child.has_value(), here.has_value()) << what << ": " << (child ? here.error() : child.error()).message;
  if (!here) {
    EXPECT_EQ(child.error().message, here.error().message) << what;
    return;
  }
  EXPECT_EQ(child->image.width, here->image.width) << what;
  EXPECT_EQ(child->image.height, here->image.height) << what;
  EXPECT_EQ(child->image.layout, here->image.layout) << what;
  EXPECT_EQ(child->image.data, here->image.data) << what;
  ASSERT_EQ(child->pixels.size(), here->pixels.size()) << what;
  EXPECT_EQ(std::memcmp(child->pixels.data(), here->pixels.data(), here->pixels.size() * sizeof(LAB)), 0) << what;
  EXPECT_EQ(child->profile.applied, here->profile.applied) << what;
  EXPECT_EQ(child->profile.problem, here->profile.problem) << what;
}

TEST(DecoderChild, AnswersTheInProcessDecodeBitForBit) {
  // Every fixture of the formats decoded apart, as they stand and
  // converted to sRGB (with their profiles: tests/data/profile).
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(hueloom::testing::test_data_dir())) {
    if (!entry.is_regular_file()) continue;
    const auto format = format_from_path(entry.path().string());
    if (!format || !decoded_in_child(*format)) continue;
    const std::vector<std::uint8_t> bytes = hueloom::testing::read_file(entry.path().string());
    for (const bool to_srgb : {false, true}) {
      const std::string what = entry.path().string() + (to_srgb ? " to sRGB" : "");
      // The tool's copy is freed once the child has its own (and a single
      // HEIC's child gives its copy back once libheif has the image's data).
      std::vector<std::uint8_t> owned = bytes;
      expect_same(decode_in_child(owned, *format, DecodeLimits{}, to_srgb, &owned), in_process(bytes, *format, to_srgb),
                  what);
      EXPECT_EQ(owned.capacity(), 0u) << what;
    }
    ++files;
  }
  EXPECT_GE(files, 16);
}

TEST(DecoderChild, FailsWithTheDecodersOwnErrors) {
  const std::vector<std::uint8_t> damaged{'<', 's', 'v', 'g', ' ', 'x'};
  expect_same(decode_in_child(damaged, ImageFormat::Svg, DecodeLimits{}, false),
              in_process(damaged, ImageFormat::Svg, false), "damaged SVG");
  const std::vector<std::uint8_t> heif = hueloom::testing::test_data_bytes("heif/tiles_lossless.heic");
  const auto small = decode_in_child(heif, ImageFormat::Heif, DecodeLimits{100, 100}, false);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message, "Image is too large");
}

/// An SVG document whose filter takes its renderer far longer than a second.
std::vector<std::uint8_t> slow_svg() {
  std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'><filter id='f'>"
      "<feTurbulence baseFrequency='0.5' numOctaves='100000'/></filter>"
      "<rect width='4000' height='4000' filter='url(#f)'/></svg>";
  return {text.begin(), text.end()};
}

TEST(DecoderChild, IsKilledPastTheTimeLimit) {
  DecodeLimits limits;
  limits.max_seconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const auto result = decode_in_child(slow_svg(), ImageFormat::Svg, limits, false);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Decoding Svg took longer than the time limit of 1 s (--max-time)");
  EXPECT_LT(took, std::chrono::seconds(3));
  // Reaped: this process has no child left.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(DecoderChild, ALibrarysAbortFailsTheInputWithTheSignal) {
  // librsvg panics on a convolution matrix of this order; the panic aborts.
  std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><filter id='f'>"
      "<feConvolveMatrix order='65536 1' kernelMatrix='";
  for (int i = 0; i < 65536; ++i) text += "1 ";
  text += "'/></filter><rect width='10' height='10' filter='url(#f)'/></svg>";
  const auto result =
      decode_in_child(std::vector<std::uint8_t>(text.begin(), text.end()), ImageFormat::Svg, DecodeLimits{}, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Format error decoding Svg: the decoder stopped (SIGABRT)");
}

/// Runs `probe` in a forked process confined as a decoder child is, and
/// gives its exit status.
template <class Probe>
int confined_status(Probe probe) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (install_syscall_filter() || restrict_file_access()) ::_exit(100);
    ::_exit(probe());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

/// 0 when `fd` failed with one of the refusals, else 1 (and the file is closed).
int refused(int fd) {
  if (fd >= 0) {
    ::close(fd);
    return 1;
  }
  return errno == EACCES || errno == EPERM ? 0 : 2;
}

TEST(DecoderChild, ConfinementRefusesOtherFilesSocketsWritesAndProcesses) {
  // Readable: the libraries' and fonts' folders.
  EXPECT_EQ(confined_status([] { return refused(::open("/usr/lib/os-release", O_RDONLY)) == 1 ? 0 : 1; }), 0);
  EXPECT_EQ(confined_status([] { return refused(::open("/etc/passwd", O_RDONLY)); }), 0);
  EXPECT_EQ(confined_status([] { return refused(::socket(AF_INET, SOCK_STREAM, 0)); }), 0);
  EXPECT_EQ(confined_status([] { return refused(::socket(AF_UNIX, SOCK_DGRAM, 0)); }), 0);
  const std::string written = ::testing::TempDir() + "/decoder_child_write";
  EXPECT_EQ(confined_status([&] { return refused(::open(written.c_str(), O_WRONLY | O_CREAT, 0600)); }), 0);
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_EQ(confined_status([] {
              const pid_t child = ::fork();
              if (child == 0) ::_exit(0);
              return child < 0 && errno == EPERM ? 0 : 1;
            }),
            0);
  EXPECT_EQ(confined_status([] {
              char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
              ::execv("/bin/true", argv);
              return errno == EPERM ? 0 : 1;
            }),
            0);
}

TEST(ReplyWire, RoundTripsAndRefusesEveryTruncation) {
  SampledImage sampled;
  sampled.image = DecodedImage{2, 1, PixelLayout::Rgba8, {1, 2, 3, 4, 5, 6, 7, 8}};
  sampled.pixels = {LAB{1.5f, -2.25f, 3.0f}, LAB{0.1f, 0.2f, 0.3f}};
  sampled.conversion_time = std::chrono::microseconds(1234);
  sampled.profile.applied = "Display P3";
  const std::vector<std::uint8_t> bytes = encode_reply(SampledResult{sampled});
  const auto back = decode_reply(bytes);
  ASSERT_TRUE(back && *back);
  expect_same(**back, SampledResult{sampled}, "round trip");
  EXPECT_EQ((*back)->conversion_time, sampled.conversion_time);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(decode_reply({bytes.data(), size})) << size;
  }
  const auto error = decode_reply(encode_reply(SampledResult{Unexpected{insufficient_memory_error()}}));
  ASSERT_TRUE(error && !*error);
  EXPECT_EQ(error->error().message, "Insufficient memory");
}

// The size header of a JPEG XL codestream, bare or in the container's
// boxes, read without libjxl; what cannot be read declares nothing.
TEST(DecoderChild, ReadsTheSizeAJxlHeaderDeclares) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes small = {0xFF, 0x0A, 0x07, 0x0E};                    // 64 x 32, both sizes in eighths
  const Bytes ratio = {0xFF, 0x0A, 0xC7, 0x01};                    // 32 high at the ratio 2:1
  const Bytes large = {0xFF, 0x0A, 0xFA, 0x7C, 0xE8, 0xED, 0x02};  // 6000 x 4000, sizes of 13 bits
  Bytes boxed = {0,   0,   0,   12,  'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0,   0,
                 20,  'f', 't', 'y', 'p', 'j', 'x', 'l', ' ',  0,    0,    0,    0, 'j', 'x',
                 'l', ' ', 0,   0,   0,   16,  'j', 'x', 'l',  'p',  0,    0,    0, 0};
  boxed.insert(boxed.end(), small.begin(), small.end());
  const struct {
    const char* what;
    Bytes bytes;
    std::optional<std::uint64_t> pixels;
  } cases[] = {{"sizes in eighths", small, 64 * 32},
               {"a fixed ratio", ratio, 64 * 32},
               {"sizes of 13 bits", large, 6000 * 4000},
               {"in a jxlp box", boxed, 64 * 32},
               {"cut in the header", {0xFF, 0x0A}, std::nullopt},
               {"no signature", {0xFF, 0xD8, 0x07, 0x0E}, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(jxl_declared_pixels(c.bytes), c.pixels) << c.what;

  // The share: the declared pixels at the bytes libjxl maps and the
  // frame, beside the encoded bytes, the working room and two threads;
  // at most the room, all of it for a header that cannot be read; for an
  // SVG, its bytes and 256 MiB.
  const std::uint64_t expected =
      large.size() + child_working_room + 2 * (10u << 20) + 6000ull * 4000 * (jxl_library_bytes_per_pixel + 4);
  EXPECT_EQ(child_share(large, ImageFormat::Jxl, 2, 1ull << 40), expected);
  EXPECT_EQ(child_share(large, ImageFormat::Jxl, 2, 100u << 20), 100u << 20);
  EXPECT_EQ(child_share(Bytes{0xFF, 0x0A}, ImageFormat::Jxl, 2, 300u << 20), 300u << 20);
  EXPECT_EQ(child_share(small, ImageFormat::Svg, 2, 1ull << 30), small.size() + (256u << 20));
  EXPECT_EQ(child_share(small, ImageFormat::Svg, 2, 200u << 20), 200u << 20);
}

// The child's share is taken from the run's budget before it starts: while
// another input holds all but the encoded bytes' room, the input waits, and
// once that is given back it gets the palette's image it gets alone, and
// gives everything back when it is done.
TEST(DecoderChild, WaitsForItsShareOfTheRunsBudget) {
  const std::string path = hueloom::testing::test_data_dir() + "/heif/tiles_lossless.heic";
  DecodeLimits limits;
  const auto alone = load_sampled_image(path, limits);
  ASSERT_TRUE(alone) << alone.error().message;

  MemoryBudget budget(limits.max_memory);
  limits.budget = &budget;
  MemoryHold other(budget);
  const std::uint64_t encoded = std::filesystem::file_size(path);
  ASSERT_TRUE(other.take(budget.size() - encoded - (1u << 20)));
  std::optional<Expected<SampledImage, IntakeError>> shared;
  std::atomic<bool> finished = false;
  std::thread job([&] {
    shared.emplace(load_sampled_image(path, limits));
    finished = true;
  });
  while (budget.waiting() != 1 && !finished) std::this_thread::yield();
  EXPECT_FALSE(finished) << "decoded without waiting for its share";
  EXPECT_EQ(budget.held(), other.held() + encoded);  // the encoded bytes held, not the child's share
  other.give_back(other.held());
  job.join();
  expect_same(*shared, *alone, path);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
