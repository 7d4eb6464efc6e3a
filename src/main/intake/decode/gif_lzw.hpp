// The LZW decoder of Gif image data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hueloom {

/// The colour indices of one Gif image, decoded from its data blocks as
/// giflib's line decoder decodes them: the same indices and the same error
/// codes, broken data included. Each code's string is known by its length
/// and its place in the code table, so indices that are passed over cost
/// only the reading of their codes, not one step each.
class GifLzw {
public:
  /// `blocks` starts at the image's first data block, just after the byte
  /// that gives `code_size` (0 to 8).
  GifLzw(std::span<const std::uint8_t> blocks, int code_size);

  /// Decodes the next `count` indices into `out`; false on an error.
  bool read(std::uint8_t* out, std::size_t count);
  /// Passes over the next `count` indices; false on an error.
  bool skip(std::uint64_t count);
  /// Reads the data blocks left after the last index, up to the empty block
  /// that ends them, as giflib does once an image is complete; false when
  /// the data ends first.
  bool finish();
  /// giflib's code (D_GIF_ERR_*) of the error that made a call fail.
  int error() const { return error_; }

private:
  /// A code table entry; its prefix is set only while `epoch` is current,
  /// so that a clear code resets the table in one step.
  struct Entry {
    std::uint32_t epoch = 0;
    std::uint16_t prefix = 0;
    std::uint16_t length = 0;  ///< of its string, 0 while not known
    std::uint8_t first = 0;    ///< the first index of its string, once its length is known
  };

  /// The string of the last code, not yet handed out in full: the string of
  /// `head`, then `extra` when `has_extra`.
  struct Pending {
    int head = 0;
    std::uint32_t length = 0;  ///< of head's string
    bool has_extra = false;
    std::uint8_t extra = 0;
    std::uint32_t done = 0;  ///< indices handed out so far
    std::uint32_t left() const { return length + (has_extra ? 1 : 0) - done; }
  };

  bool fail(int code);
  bool next_byte(std::uint8_t& byte);
  bool next_code(int& code);
  bool take_code();
  void clear_table();
  void add_entry(int code);
  int prefix(int code) const;
  int prefix_char(int code) const;
  std::uint32_t string_length(int code);
  void copy_pending(std::uint8_t* out, std::uint32_t count) const;

  std::span<const std::uint8_t> input_;
  std::size_t offset_ = 0;
  std::size_t block_left_ = 0;
  int bits_per_pixel_, clear_code_, eof_code_;
  int running_code_ = 0, running_bits_ = 0, max_code1_ = 0;
  int last_code_;
  std::uint32_t shift_word_ = 0;
  int shift_state_ = 0;
  std::uint32_t epoch_ = 1;
  std::array<Entry, 4096> entries_{};
  std::array<std::uint8_t, 4096> suffix_{};
  Pending pending_;
  int error_ = 0;
};

}  // namespace hueloom
