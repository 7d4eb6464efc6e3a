// Prints digests of detail::power() over every float argument the color
// conversions pass it, so that builds for different CPUs can be compared
// (scripts/cross-test.sh): the cube root of LAB::from_rgb for t above
// 216/24389 up to the largest X/Xn, Y/Yn or Z/Zn of a byte color, and the
// encoding of RGB::from_lab for linear values from 2^-20 (below which every
// result is byte 0) up to 1 (from which every result is byte 255). Each
// range is cut into parts digested on threads of their own, as emulators
// run these a few dozen times slower.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "hueloom/color.hpp"

namespace {

constexpr int parts = 8;

/// FNV-1a over the bits of power(t, exponent) for every float t whose bits
/// are in [low, high] (positive floats order as their bits do).
std::uint64_t digest(std::uint32_t low, std::uint32_t high, float exponent) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::uint32_t bits = low; bits <= high; ++bits) {
    hash = (hash ^ std::bit_cast<std::uint32_t>(hueloom::detail::power(std::bit_cast<float>(bits), exponent))) *
           0x100000001b3u;
  }
  return hash;
}

void print_digests(const char* name, float low, float high, float exponent) {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(low), last = std::bit_cast<std::uint32_t>(high);
  const std::uint32_t step = (last - first) / parts + 1;
  std::vector<std::uint64_t> hashes(parts);
  std::vector<std::thread> threads;
  for (int p = 0; p < parts; ++p) {
    const std::uint32_t begin = first + static_cast<std::uint32_t>(p) * step;
    const std::uint32_t end = p + 1 == parts ? last : begin + step - 1;
    threads.emplace_back([&hashes, p, begin, end, exponent] { hashes[p] = digest(begin, end, exponent); });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%s: %u arguments, digests", name, last - first + 1);
  for (std::uint64_t hash : hashes) std::printf(" %016llx", static_cast<unsigned long long>(hash));
  std::printf("\n");
}

}  // namespace

int main() {
  print_digests("cube root", 0.008856452f, 1.0001f, 0.33333334f);
  print_digests("encoding", 0x1p-20f, 1.0f, 0.45470694f);
  return 0;
}
