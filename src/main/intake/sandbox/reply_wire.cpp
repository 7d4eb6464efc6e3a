// The answer's bytes: a tag, then the fields in order, each number in the
// host's byte order (the child is the same executable on the same machine),
// each byte string after its length.
#include "main/intake/sandbox/reply_wire.hpp"

#include <cstring>
#include <string>
#include <type_traits>

namespace hueloom {
namespace {

// The pixel list goes as the bytes of its floats.
static_assert(sizeof(LAB) == 3 * sizeof(float) && std::is_trivially_copyable_v<LAB>);

// The first thing written and the first thing checked: decode_reply() gives up on other leading
// bytes before it looks at the tag.
constexpr std::uint32_t reply_magic = 0x504c5248;  // "HRLP"
enum : std::uint8_t { tag_image = 1, tag_error = 2 };

// GCC 12 takes the growth of a vector from a handful of bytes for an
// access out of bounds (-Warray-bounds, a false positive of its inlining).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
// Builds one contiguous piece of the answer; take() moves the buffer out, so reply_parts() uses a
// new Writer for each piece.
class Writer {
public:
  template <class T>
  void number(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&value, sizeof value);
  }
  void bytes(const void* data, std::size_t size) {
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (size == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + size);
    std::memcpy(out_.data() + at, data, size);
  }
  void text(const std::string& value) {
    number<std::uint64_t>(value.size());
    bytes(value.data(), value.size());
  }
  // A presence byte, then the text if there is one, so that an empty string stays distinct from
  // none: none takes 1 byte, an empty string 1 + 8 = 9.
  void optional_text(const std::optional<std::string>& value) {
    number<std::uint8_t>(value ? 1 : 0);
    if (value) text(*value);
  }
  void reserve(std::size_t size) { out_.reserve(size); }
  std::vector<std::uint8_t> take() { return std::move(out_); }

private:
  std::vector<std::uint8_t> out_;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Reads the input front to back without owning it. at_ never passes in_.size(), so the subtraction
// that gives the bytes left cannot wrap. A read that fails may already have consumed a length or a
// flag, so the caller has to stop there.
class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  template <class T>
  bool number(T& value) {
    return bytes(&value, sizeof value);
  }
  bool bytes(void* data, std::size_t size) {
    // Compared with what is left, because at_ + size could overflow for a huge size.
    if (size > in_.size() - at_) return false;
    if (size > 0) std::memcpy(data, in_.data() + at_, size);
    at_ += size;
    return true;
  }
  bool text(std::string& value) {
    std::uint64_t size = 0;
    // The length is checked before the string is assigned, so a damaged one cannot cause a huge
    // allocation.
    if (!number(size) || size > in_.size() - at_) return false;
    value.assign(reinterpret_cast<const char*>(in_.data() + at_), static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  bool optional_text(std::optional<std::string>& value) {
    std::uint8_t present = 0;
    if (!number(present) || present > 1) return false;
    // Leaves `value` untouched, so callers pass an optional that is still empty.
    if (present == 0) return true;
    value.emplace();
    return text(*value);
  }
  /// A count of `item`-byte elements that the rest of the input can hold.
  bool count(std::uint64_t& value, std::size_t item) { return number(value) && value <= (in_.size() - at_) / item; }
  bool at_end() const { return at_ == in_.size(); }

private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

}  // namespace

ReplyParts reply_parts(const SampledResult& result) {
  ReplyParts parts;
  Writer head;
  head.number(reply_magic);
  // An error fills the first piece only; the other parts stay empty and add no bytes in
  // in_order().
  if (!result) {
    head.number<std::uint8_t>(tag_error);
    head.text(result.error().message);
    parts.pieces[0] = head.take();
    return parts;
  }
  const SampledImage& sampled = *result;
  head.number<std::uint8_t>(tag_image);
  head.number(sampled.image.width);
  head.number(sampled.image.height);
  head.number(static_cast<std::uint8_t>(sampled.image.layout));
  head.number<std::uint64_t>(sampled.image.data.size());
  parts.pieces[0] = head.take();
  parts.image = sampled.image.data;
  Writer middle;
  // Counts LAB elements, not bytes, unlike the image's size above.
  middle.number<std::uint64_t>(sampled.pixels.size());
  parts.pieces[1] = middle.take();
  parts.pixels = {reinterpret_cast<const std::uint8_t*>(sampled.pixels.data()), sampled.pixels.size() * sizeof(LAB)};
  Writer tail;
  tail.number<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sampled.conversion_time).count());
  tail.optional_text(sampled.profile.applied);
  tail.optional_text(sampled.profile.problem);
  parts.pieces[2] = tail.take();
  return parts;
}

std::vector<std::uint8_t> encode_reply(const SampledResult& result) {
  const ReplyParts parts = reply_parts(result);
  std::vector<std::uint8_t> out;
  for (const std::span<const std::uint8_t> part : parts.in_order()) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Reads the fields in the order and types in which reply_parts() writes them, so the two must
// change together.
std::optional<SampledResult> decode_reply(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  std::uint32_t magic = 0;
  std::uint8_t tag = 0;
  if (!in.number(magic) || magic != reply_magic || !in.number(tag)) return std::nullopt;
  if (tag == tag_error) {
    IntakeError error;
    if (!in.text(error.message) || !in.at_end()) return std::nullopt;
    // An error that was sent is a successful decode: the optional holds a result, and that result
    // holds the error.
    return SampledResult{Unexpected{std::move(error)}};
  }
  if (tag != tag_image) return std::nullopt;
  SampledImage sampled;
  std::uint8_t layout = 0;
  std::uint64_t size = 0;
  // The layout is range-checked before the cast to the enum, and count() keeps the size within the
  // bytes left, so the resize below never exceeds the input.
  if (!in.number(sampled.image.width) || !in.number(sampled.image.height) || !in.number(layout) ||
      layout > static_cast<std::uint8_t>(PixelLayout::Rgba16) || !in.count(size, 1)) {
    return std::nullopt;
  }
  sampled.image.layout = static_cast<PixelLayout>(layout);
  // For example, 640 by 480 with 3 channels of 1 byte must come with 640 * 480 * 3 * 1 = 921600
  // bytes.
  const std::uint64_t expected = std::uint64_t{sampled.image.width} * sampled.image.height *
                                 static_cast<std::uint64_t>(channel_count(sampled.image.layout)) *
                                 static_cast<std::uint64_t>(sample_bytes(sampled.image.layout));
  if (size != expected) return std::nullopt;
  sampled.image.data.resize(static_cast<std::size_t>(size));
  // The result can be ignored, as count() has already shown that these bytes are there.
  in.bytes(sampled.image.data.data(), sampled.image.data.size());
  // With 4-byte floats a LAB takes 12 bytes, so 30 bytes left allow a count of at most 30 / 12 =
  // 2. Dividing avoids the overflow that multiplying an unchecked count could cause.
  if (!in.count(size, sizeof(LAB))) return std::nullopt;
  sampled.pixels.resize(static_cast<std::size_t>(size));
  in.bytes(sampled.pixels.data(), sampled.pixels.size() * sizeof(LAB));
  std::int64_t nanoseconds = 0;
  if (!in.number(nanoseconds) || !in.optional_text(sampled.profile.applied) ||
      !in.optional_text(sampled.profile.problem) || !in.at_end()) {
    return std::nullopt;
  }
  // Nanoseconds on the wire do not depend on the clock's own tick, so they are converted back
  // here.
  sampled.conversion_time =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(nanoseconds));
  return SampledResult{std::move(sampled)};
}

}  // namespace hueloom
