// Where a decoder puts the rows of its image, within the limits of the
// decode, which the sink carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "main/intake/image/color_profile.hpp"
#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/image/memory_budget.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// What a decoder writing into a RowSink returns: success, or the error
/// that ended the decoding.
using SinkResult = Expected<std::monostate, IntakeError>;

/// A caller's test of the size a decoder has read from the header, made
/// before any pixel data is decoded: an error ends the decoding with it.
/// An empty function accepts every size.
using SizeCheck = std::function<std::optional<IntakeError>(std::uint32_t width, std::uint32_t height)>;

/// The rows of one image, top to bottom, in batches. A decoder calls
/// start() once it knows the size and layout from the header and before it
/// decodes any pixel, then fills room() and hands each batch over with
/// put(), or hands a whole image it had to hold over with put_image().
/// Whatever a decoder holds beyond the rows it is handed (a frame, its
/// library's buffers) is charged against the sink's memory budget first.
class RowSink {
public:
  /// `check` is made on the size in start(), after the pixel bound. The
  /// charges go to `hold`, the input's, when one is given; else to a hold
  /// of the sink's own on the limits' budget, or on a budget of max_memory
  /// of its own when the limits have none.
  explicit RowSink(DecodeLimits limits = {}, SizeCheck check = {}, MemoryHold* hold = nullptr);
  virtual ~RowSink() = default;
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  /// The limits of this decode.
  const DecodeLimits& limits() const { return limits_; }

  /// Charges `bytes` that the decoder (or its library) holds until the
  /// input is done against the memory budget, with what was charged before:
  /// "Image is too large" when they do not fit it by themselves. With
  /// other inputs of the run holding theirs, it waits until the budget has
  /// room (MemoryHold::take()).
  SinkResult charge(std::uint64_t bytes);
  /// What this input holds of its budget.
  MemoryHold& hold() { return *hold_; }

  /// `release` gives the encoded bytes back to whoever holds them, once the
  /// decoder says (encoded_bytes_done()) that it reads them no more.
  void on_encoded_bytes_done(std::function<void()> release) { release_encoded_ = std::move(release); }
  /// The decoder's library has copied what it still needs of the encoded
  /// bytes: they may be given back now (once; nothing when nobody asked).
  void encoded_bytes_done() {
    if (release_encoded_) std::exchange(release_encoded_, {})();
  }

  /// Checks the size against the pixel bound ("Image is too large"), then
  /// makes the caller's check, then prepares for the rows. An error ends the
  /// decoding with it. Called once.
  SinkResult start(std::uint32_t width, std::uint32_t height, PixelLayout layout);

  /// The caller's check alone, for a decoder that must test a size before
  /// it knows the layout. Success when there is no check.
  SinkResult check_size(std::uint32_t width, std::uint32_t height) const;

  /// The most rows one batch holds (at least 1), once started.
  virtual std::uint32_t batch_rows() const = 0;
  /// Room for the next batch_rows() rows, packed, once started. May wait
  /// until the reader of the rows has given a buffer back.
  virtual std::uint8_t* room() = 0;
  /// The first `rows` rows of the last room() are written: they go on.
  virtual void put(std::uint32_t rows) = 0;
  /// A buffer for the whole image, of the size and layout given to
  /// start(), for a decoder that cannot deliver its rows in order (an
  /// interlaced or animated image): it decodes into it, then gives it to
  /// put_image(). The frame and `library_bytes`, what the decoder's library
  /// holds beside it, are charged first (charge()).
  Expected<DecodedImage, IntakeError> hold_image(std::uint64_t library_bytes = 0);
  /// A buffer for the first `rows` rows' worth of the image (at most its
  /// height), charged first, for a decoder that must hold only some of its
  /// rows before it can hand them on in order.
  Expected<DecodedImage, IntakeError> hold_rows(std::uint32_t rows);
  /// An image decoded whole, of the size and layout given to start(),
  /// instead of its rows. By default its rows are copied through room()
  /// and put(), batch by batch (put_rows()).
  virtual void put_image(DecodedImage image);
  /// Copies the rows of `image`, of the size and layout given to start(),
  /// through room() and put(), batch by batch, as a streaming decoder
  /// hands them over.
  void put_rows(const DecodedImage& image);

  /// Whether the sink uses the image's color profile: a decoder looks for
  /// one only then, and hands it over with set_profile() before start().
  virtual bool wants_profile() const { return false; }
  /// The color profile the decoder found in the image.
  void set_profile(ColorProfile profile) { profile_ = std::move(profile); }
  const ColorProfile& profile() const { return profile_; }

  /// The size and layout given to start().
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  /// Bytes of one row.
  std::size_t row_bytes() const;

protected:
  /// Prepares for the rows of a size that passed the checks.
  virtual SinkResult open() = 0;

private:
  DecodeLimits limits_;
  SizeCheck check_;
  std::optional<MemoryBudget> own_budget_;
  std::optional<MemoryHold> own_hold_;
  MemoryHold* hold_;
  std::function<void()> release_encoded_;
  std::uint32_t width_ = 0, height_ = 0;
  PixelLayout layout_ = PixelLayout::Rgba8;
  ColorProfile profile_;
};

/// Rows written one at a time into a sink's batches, for decoders that
/// make one row at a time.
class RowWriter {
public:
  /// `sink` must have been started.
  explicit RowWriter(RowSink& sink) : sink_(sink), row_bytes_(sink.row_bytes()) {}

  /// Where the next row goes.
  std::uint8_t* row() {
    if (batch_ == nullptr) batch_ = sink_.room();
    return batch_ + filled_ * row_bytes_;
  }
  /// The row from row() is written; a full batch goes on to the sink.
  void next() {
    if (++filled_ == sink_.batch_rows()) flush();
  }
  /// Hands a partly filled batch on; nothing when it is empty.
  void flush() {
    if (filled_ > 0) sink_.put(filled_);
    filled_ = 0;
    batch_ = nullptr;
  }

private:
  RowSink& sink_;
  std::size_t row_bytes_;
  std::uint8_t* batch_ = nullptr;
  std::uint32_t filled_ = 0;
};

}  // namespace hueloom
