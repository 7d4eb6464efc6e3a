// The Gif LZW decoder against giflib's own line decoder, on generated code
// streams, valid and broken in every way a code can be (codes not yet in
// the table, end codes, clear codes anywhere, data cut short, empty
// blocks): the same indices row by row and the same error at the same row,
// also when rows or parts of rows are passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "main/intake/decode/gif_lzw.hpp"

using namespace hueloom;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Codes packed least significant bit first, each as wide as the decoder
// expects it: one bit more than the code size after a clear code, one
// more each time the table passes a power of two, at most 12.
struct CodeWriter {
  explicit CodeWriter(int code_size) : clear(1 << code_size), first_width(code_size + 1) { reset(); }

  void reset() {
    running = clear + 2;
    width = first_width;
    limit = 1 << width;
  }
  void put(int code) {
    bits |= static_cast<std::uint64_t>(code) << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits));
    if (running < 4097 && ++running > limit && width < 12) {
      limit <<= 1;
      ++width;
    }
    if (code == clear) reset();
  }
  Bytes finish() {
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    return packed;
  }

  int clear, first_width;
  int running = 0, width = 0, limit = 0;
  Bytes packed;
  std::uint64_t bits = 0;
  int count = 0;
};

// A random code stream: mostly codes the table holds (often the one it is
// adding, which makes long strings), with clear codes, codes past the
// table and end codes among them.
// `rare` makes clear codes and codes past the table a hundred times rarer.
Bytes random_codes(std::mt19937& random, int code_size, int codes, bool rare) {
  CodeWriter writer(code_size);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int i = 0; i < codes; ++i) {
    const int kind = below(rare ? 10000 : 100);
    if (kind < 3) {
      writer.put(writer.clear);
    } else if (kind < 6) {
      writer.put(below(1 << writer.width));  // anything, end codes and missing codes too
    } else if (kind % 100 < 30 || writer.running - 2 <= writer.clear + 1) {
      writer.put(below(writer.clear));
    } else if (kind % 100 < 60) {
      writer.put(std::min(writer.running - 2, 4095));  // the code being added: long strings
    } else {
      writer.put(std::min(writer.clear + 2 + below(writer.running - writer.clear - 3), 4095));
    }
  }
  if (below(4) != 0) writer.put(writer.clear + 1);
  return writer.finish();
}

// The packed codes in data blocks of random sizes; the empty block that
// ends them may be missing, come early, or have more blocks after it.
Bytes random_blocks(std::mt19937& random, const Bytes& packed) {
  Bytes out;
  for (std::size_t at = 0; at < packed.size();) {
    const std::size_t size = std::min<std::size_t>(1 + random() % 255, packed.size() - at);
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + size));
    at += size;
    if (random() % 64 == 0) out.push_back(0);  // an empty block among the data
  }
  switch (random() % 8) {
    case 0: break;                                           // cut after the data
    case 1: out.resize(out.size() - out.size() / 3); break;  // cut inside it
    case 2: out.insert(out.end(), {3, 1, 2, 3, 0}); break;   // a block after the data
    default: out.push_back(0);
  }
  return out;
}

// A Gif file with a screen the size of its one image.
Bytes gif_file(int width, int height, int code_size, const Bytes& blocks) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&](int v) { out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); };
  put16(width);
  put16(height);
  out.insert(out.end(), {0, 0, 0, ','});
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.insert(out.end(), {0, static_cast<std::uint8_t>(code_size)});
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.push_back(';');
  return out;
}

struct MemoryInput {
  const Bytes* bytes;
  std::size_t offset = 0;
};

int read_input(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(count), input->bytes->size() - input->offset);
  if (n > 0) std::memcpy(out, input->bytes->data() + input->offset, n);
  input->offset += n;
  return static_cast<int>(n);
}

// giflib's rows of the image, up to the one where it fails, and its error
// code then (0 when every row decodes).
struct Rows {
  std::vector<Bytes> rows;
  int error = 0;
};

Rows giflib_rows(const Bytes& file, int width, int height) {
  MemoryInput input{&file};
  int code = 0;
  GifFileType* gif = DGifOpen(&input, read_input, &code);
  Rows out;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  if (gif == nullptr || DGifGetRecordType(gif, &record) != GIF_OK || DGifGetImageDesc(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot open the file";
    return out;
  }
  for (int y = 0; y < height; ++y) {
    Bytes row(static_cast<std::size_t>(width));
    if (DGifGetLine(gif, row.data(), width) != GIF_OK) {
      out.error = gif->Error;
      break;
    }
    out.rows.push_back(row);
  }
  DGifCloseFile(gif, nullptr);
  return out;
}

// The same rows from GifLzw, each read whole (plan 0), read up to a random
// column and then passed over (plan 1), or passed over (plan 2); a row
// passed over in full comes back empty.
Rows lzw_rows(std::mt19937& random, const Bytes& file, int width, int height, int code_size) {
  const std::size_t data_start = 6 + 7 + 10 + 1;  // signature, screen, descriptor, code size
  GifLzw lzw(std::span<const std::uint8_t>(file).subspan(data_start), code_size);
  Rows out;
  for (int y = 0; y < height; ++y) {
    const unsigned plan = random() % 3;
    const std::size_t read = plan == 0 ? width : plan == 1 ? random() % (width + 1) : 0;
    Bytes row(read);
    if (!lzw.read(row.data(), read) || !lzw.skip(static_cast<std::uint64_t>(width) - read) ||
        (y + 1 == height && !lzw.finish())) {
      out.error = lzw.error();
      break;
    }
    out.rows.push_back(row);
  }
  return out;
}

TEST(GifLzw, DecodesAsGiflibDoesAlsoWhenPassingOver) {
  std::mt19937 random(20261221);
  for (int trial = 0; trial < 3000; ++trial) {
    const int code_size = static_cast<int>(random() % 9), width = 1 + static_cast<int>(random() % 300),
              height = 1 + static_cast<int>(random() % 40);
    const bool long_strings = trial % 10 == 0;
    const int codes = 1 + static_cast<int>(random() % (long_strings ? 9000 : 400));
    const Bytes file =
        gif_file(width, height, code_size, random_blocks(random, random_codes(random, code_size, codes, long_strings)));
    const Rows expected = giflib_rows(file, width, height);
    const Rows actual = lzw_rows(random, file, width, height, code_size);
    const std::string label = "trial " + std::to_string(trial);
    ASSERT_EQ(actual.error, expected.error) << label;
    ASSERT_EQ(actual.rows.size(), expected.rows.size()) << label;
    for (std::size_t y = 0; y < actual.rows.size(); ++y) {
      const Bytes& row = actual.rows[y];
      ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.rows[y].begin())) << label << ", row " << y;
    }
  }
}

}  // namespace
