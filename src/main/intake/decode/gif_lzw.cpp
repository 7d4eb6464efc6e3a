// The LZW decoder of Gif image data. It keeps giflib's state (code table,
// code widths, the quirks of its handling of broken codes), so that every
// input decodes to giflib's indices or error; only the strings are
// handed out differently: by walking the table on demand instead of
// through a stack, one index at a time.
#include "main/intake/decode/gif_lzw.hpp"

#include <algorithm>

#include <gif_lib.h>

namespace hueloom {
namespace {

constexpr int max_code = 4095;      // the largest code (giflib's LZ_MAX_CODE)
constexpr int no_such_code = 4098;  // an unset prefix (giflib's NO_SUCH_CODE)
constexpr int max_bits = 12;        // the widest code

}  // namespace

GifLzw::GifLzw(std::span<const std::uint8_t> blocks, int code_size)
    : input_(blocks),
      bits_per_pixel_(code_size),
      clear_code_(1 << code_size),
      eof_code_(clear_code_ + 1),
      last_code_(no_such_code) {
  running_code_ = eof_code_ + 1;
  running_bits_ = bits_per_pixel_ + 1;
  max_code1_ = 1 << running_bits_;
}

bool GifLzw::fail(int code) {
  error_ = code;
  return false;
}

// The next byte of the data blocks; an empty block before the end code is
// a defect.
bool GifLzw::next_byte(std::uint8_t& byte) {
  if (block_left_ == 0) {
    if (offset_ >= input_.size()) return fail(D_GIF_ERR_READ_FAILED);
    const std::size_t size = input_[offset_++];
    if (size == 0) return fail(D_GIF_ERR_IMAGE_DEFECT);
    if (input_.size() - offset_ < size) return fail(D_GIF_ERR_READ_FAILED);
    block_left_ = size;
  }
  byte = input_[offset_++];
  --block_left_;
  return true;
}

// The next code, least significant bits first; the width grows once the
// table reaches it, up to 12 bits, where a full table stays as it is.
bool GifLzw::next_code(int& code) {
  if (running_bits_ > max_bits) return fail(D_GIF_ERR_IMAGE_DEFECT);
  while (shift_state_ < running_bits_) {
    std::uint8_t byte = 0;
    if (!next_byte(byte)) return false;
    shift_word_ |= std::uint32_t{byte} << shift_state_;
    shift_state_ += 8;
  }
  code = static_cast<int>(shift_word_ & ((1u << running_bits_) - 1));
  shift_word_ >>= running_bits_;
  shift_state_ -= running_bits_;
  if (running_code_ < max_code + 2 && ++running_code_ > max_code1_ && running_bits_ < max_bits) {
    max_code1_ <<= 1;
    ++running_bits_;
  }
  return true;
}

void GifLzw::clear_table() {
  if (++epoch_ == 0) {  // after 2^32 clear codes: the old epochs could come back
    entries_.fill(Entry{});
    epoch_ = 1;
  }
  running_code_ = eof_code_ + 1;
  running_bits_ = bits_per_pixel_ + 1;
  max_code1_ = 1 << running_bits_;
  last_code_ = no_such_code;
}

int GifLzw::prefix(int code) const {
  return entries_[code].epoch == epoch_ ? entries_[code].prefix : no_such_code;
}

// The index that starts the string of `code`, or no_such_code when its
// chain of prefixes reaches an unset one; giflib's walk, cut after 4096
// steps in a loop, unless the string's length is known.
int GifLzw::prefix_char(int code) const {
  if (code > clear_code_ && code <= max_code && entries_[code].epoch == epoch_ && entries_[code].length != 0) {
    return entries_[code].first;
  }
  for (int steps = 0; code > clear_code_ && steps++ <= max_code;) {
    if (code > max_code) return no_such_code;
    code = prefix(code);
  }
  return code;
}

// The length of the string of `code` (an entry of the table), recorded
// along its chain; 0 when the chain reaches an unset prefix or loops,
// where giflib finds the image defective.
std::uint32_t GifLzw::string_length(int code) {
  std::uint32_t steps = 0, tail = 0;
  std::uint8_t first = 0;
  for (int k = code;;) {
    if (k <= clear_code_) {
      tail = 1;
      first = static_cast<std::uint8_t>(k);
      break;
    }
    if (k > max_code || entries_[k].epoch != epoch_) return 0;
    if (entries_[k].length != 0) {
      tail = entries_[k].length;
      first = entries_[k].first;
      break;
    }
    if (++steps > max_code) return 0;
    k = entries_[k].prefix;
  }
  std::uint32_t length = tail + steps;
  for (int k = code; length > tail; k = entries_[k].prefix) {
    entries_[k].length = static_cast<std::uint16_t>(length--);
    entries_[k].first = first;
  }
  return tail + steps;
}

// The table entry that follows a code: the last code's string and the
// first index of this code's.
void GifLzw::add_entry(int code) {
  const int k = running_code_ - 2;
  if (last_code_ == no_such_code || prefix(k) != no_such_code) return;
  Entry& entry = entries_[k];
  entry.epoch = epoch_;
  entry.prefix = static_cast<std::uint16_t>(last_code_);
  entry.length = 0;
  suffix_[k] = static_cast<std::uint8_t>(prefix_char(code == k ? last_code_ : code));
  if (last_code_ < clear_code_) {
    entry.length = 2;
    entry.first = static_cast<std::uint8_t>(last_code_);
  } else if (entries_[last_code_].epoch == epoch_ && entries_[last_code_].length != 0) {
    entry.length = static_cast<std::uint16_t>(entries_[last_code_].length + 1);
    entry.first = entries_[last_code_].first;
  }
}

// Reads one code: a clear code resets the table; any other gives the
// string that the next indices come from.
bool GifLzw::take_code() {
  int code = 0;
  if (!next_code(code)) return false;
  if (code == eof_code_) return fail(D_GIF_ERR_EOF_TOO_SOON);
  if (code == clear_code_) {
    clear_table();
    return true;
  }
  Pending next;
  next.head = code;
  if (code > clear_code_ && prefix(code) == no_such_code) {
    // A code not in the table: the one being added is the last string and
    // its first index; giflib takes any other as the last string and the
    // index of its missing prefix.
    next.has_extra = true;
    next.extra = static_cast<std::uint8_t>(prefix_char(code == running_code_ - 2 ? last_code_ : code));
    next.head = last_code_;
  }
  if (next.head > max_code) return fail(D_GIF_ERR_IMAGE_DEFECT);
  next.length = next.head > clear_code_ ? string_length(next.head) : 1;
  if (next.length == 0 || next.length - 1 + (next.has_extra ? 1 : 0) >= max_code) {
    return fail(D_GIF_ERR_IMAGE_DEFECT);
  }
  add_entry(code);
  last_code_ = code;
  pending_ = next;
  return true;
}

// The pending string's indices from `done` on, `count` of them, walking
// its chain back from the end.
void GifLzw::copy_pending(std::uint8_t* out, std::uint32_t count) const {
  const std::uint32_t from = pending_.done, to = from + count;
  if (to > pending_.length) out[pending_.length - from] = pending_.extra;
  if (from >= pending_.length) return;
  const std::uint32_t end = std::min(to, pending_.length);
  int k = pending_.head;
  std::uint32_t position = pending_.length - 1;
  for (; position >= end; --position) k = entries_[k].prefix;
  for (;; --position) {
    out[position - from] = position == 0 ? static_cast<std::uint8_t>(k) : suffix_[k];
    if (position == from) break;
    k = entries_[k].prefix;
  }
}

bool GifLzw::read(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    if (pending_.left() == 0) {
      if (!take_code()) return false;
      continue;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(count, pending_.left()));
    copy_pending(out, n);
    pending_.done += n;
    out += n;
    count -= n;
  }
  return true;
}

bool GifLzw::skip(std::uint64_t count) {
  while (count > 0) {
    if (pending_.left() == 0) {
      if (!take_code()) return false;
      continue;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, pending_.left()));
    pending_.done += n;
    count -= n;
  }
  return true;
}

bool GifLzw::finish() {
  offset_ += block_left_;
  block_left_ = 0;
  for (;;) {
    if (offset_ >= input_.size()) return fail(D_GIF_ERR_READ_FAILED);
    const std::size_t size = input_[offset_++];
    if (size == 0) return true;
    if (input_.size() - offset_ < size) return fail(D_GIF_ERR_READ_FAILED);
    offset_ += size;
  }
}

}  // namespace hueloom
