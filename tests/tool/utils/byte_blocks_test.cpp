#include "utils/byte_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hueloom {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(ByteBlocksTest, JoinGivesTheBytesInOrder) {
  struct Case {
    std::size_t first_block, piece, total;
  };
  // One block, an exact fit, pieces across many blocks of growing size.
  const Case cases[] = {
      {16, 5, 0}, {16, 5, 12}, {16, 16, 16}, {16, 5, 17}, {1, 1000, 300'000}, {100'000, 4096, 1'000'000},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = counting_bytes(c.total);
    ByteBlocks blocks{2'000'000, c.first_block};
    for (std::size_t at = 0; at < c.total; at += c.piece) {
      const std::size_t count = std::min(c.piece, c.total - at);
      ASSERT_TRUE(blocks.append({bytes.data() + at, count}));
    }
    EXPECT_EQ(blocks.size(), c.total);
    EXPECT_EQ(std::move(blocks).join(), bytes) << c.first_block << " " << c.piece << " " << c.total;
  }
}

TEST(ByteBlocksTest, NeverPassesItsBound) {
  const std::vector<std::uint8_t> bytes = counting_bytes(1000);
  ByteBlocks blocks{1000, 64};
  EXPECT_TRUE(blocks.append({bytes.data(), 999}));
  EXPECT_FALSE(blocks.append({bytes.data(), 2}));
  EXPECT_EQ(blocks.size(), 999u);
  EXPECT_TRUE(blocks.append({bytes.data() + 999, 1}));
  EXPECT_FALSE(blocks.append({bytes.data(), 1}));
  EXPECT_EQ(std::move(blocks).join(), bytes);
}

// A length known beforehand: the bytes are written once, into the block
// reserved for them, and handed over without a copy.
TEST(ByteBlocksTest, OneBlockIsHandedOverWithoutACopy) {
  ByteBlocks blocks{100, 20};
  const std::vector<std::uint8_t> bytes = counting_bytes(10);
  ASSERT_TRUE(blocks.append(bytes));
  const std::vector<std::uint8_t> joined = std::move(blocks).join();
  EXPECT_EQ(joined.capacity(), 20u);
  EXPECT_EQ(joined, bytes);
}

// Room written in place, as read() does: only what is kept counts, across
// blocks, and there is no room at the bound.
TEST(ByteBlocksTest, RoomKeepsWhatWasWrittenInPlace) {
  const std::vector<std::uint8_t> bytes = counting_bytes(100);
  ByteBlocks blocks{100, 30};
  std::size_t at = 0;
  for (const std::size_t written : {20u, 0u, 10u, 40u, 30u}) {
    const std::span<std::uint8_t> room = blocks.room(40);
    ASSERT_GE(room.size(), written);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), written, room.begin());
    blocks.keep(written);
    at += written;
    EXPECT_EQ(blocks.size(), at);
  }
  EXPECT_TRUE(blocks.room(40).empty());
  EXPECT_EQ(std::move(blocks).join(), bytes);
}

}  // namespace
}  // namespace hueloom
