// PNG image data: the IDAT chunks' zlib stream inflated a few rows at a
// time (a large one on a thread of its own), the rows unfiltered
// (png_filters.cpp), Adam7 passes put in place, then the chunks after the
// image data read up to IEND, as libpng's png_read_end would.
#include "main/intake/decode/png_image_data.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <png.h>
#include <zlib.h>

#include "main/intake/decode/formats.hpp"
#include "main/intake/decode/png_filters.hpp"

namespace hueloom {
namespace {

constexpr std::uint32_t idat = 0x49444154u, iend = 0x49454E44u, ihdr = 0x49484452u;

std::uint32_t big_endian_32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool is_letter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// A chunk name as libpng prints it: letters as they are, any other byte
/// as [XX].
std::string chunk_name(std::uint32_t name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<std::uint8_t>(name >> shift);
    if (is_letter(c)) {
      out += static_cast<char>(c);
    } else {
      out += {'[', hex[c >> 4], hex[c & 15], ']'};
    }
  }
  return out;
}

bool is_chunk_name(std::uint32_t name) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!is_letter(static_cast<std::uint8_t>(name >> shift))) return false;
  }
  return true;
}

bool is_critical(std::uint32_t name) {
  return (name & 0x20000000u) == 0;  // the first letter in upper case
}

/// Copies one row into the sink's next row, 16-bit samples to host order
/// when asked.
void put_row(const std::uint8_t* row, const PngImageData& data, RowWriter& writer) {
  if (data.swap_samples) {
    copy_swapping_samples(writer.row(), row, data.row_bytes);
  } else {
    std::memcpy(writer.row(), row, data.row_bytes);
  }
  writer.next();
}

/// The chunks of the file from the image data on: the IDAT chunks' data
/// handed to zlib as it is needed, each chunk's CRC checked at its end.
class ChunkReader {
public:
  ChunkReader(std::span<const std::uint8_t> file, std::size_t at) : file_(file), at_(at) {
    // libpng has read the first IDAT chunk's length and name.
    left_ = big_endian_32(file_.data() + at - 8);
    crc_ = crc32(0, file_.data() + at - 4, 4);
  }

  /// More of the image data into `stream` (its input is used up): nothing,
  /// or the error when there is none.
  std::optional<std::string> feed(z_stream& stream) {
    while (left_ == 0) {
      if (auto error = end_chunk()) return error;
      std::uint32_t name = 0;
      if (auto error = next_chunk(name)) return error;
      if (name != idat) return "Not enough image data";
    }
    const std::size_t available = file_.size() - at_;
    if (available == 0) return "Unexpected end of file";
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({left_, available, 1u << 20}));
    stream.next_in = const_cast<Bytef*>(file_.data() + at_);
    stream.avail_in = n;
    crc_ = crc32(crc_, file_.data() + at_, n);
    at_ += n;
    left_ -= n;
    return std::nullopt;
  }

  /// The chunks after the zlib stream's end, up to IEND: the rest of the
  /// IDAT chunks, then the others, their CRCs checked (a damaged
  /// ancillary chunk is passed over, as libpng does).
  std::optional<std::string> read_to_end() {
    for (;;) {
      if (auto error = skip(left_)) return error;
      if (auto error = end_chunk()) return error;
      if (name_ == iend) return std::nullopt;
      std::uint32_t name = 0;
      if (auto error = next_chunk(name)) return error;
      if (name == ihdr) return chunk_name(name) + ": out of place";
    }
  }

private:
  std::optional<std::string> skip(std::uint32_t bytes) {
    if (bytes > file_.size() - at_) return "Unexpected end of file";
    crc_ = crc32(crc_, file_.data() + at_, bytes);
    at_ += bytes;
    left_ = 0;
    return std::nullopt;
  }

  /// The CRC after the current chunk's data.
  std::optional<std::string> end_chunk() {
    if (file_.size() - at_ < 4) return "Unexpected end of file";
    const bool damaged = big_endian_32(file_.data() + at_) != crc_;
    at_ += 4;
    if (damaged && is_critical(name_)) return chunk_name(name_) + ": CRC error";
    return std::nullopt;
  }

  std::optional<std::string> next_chunk(std::uint32_t& name) {
    if (file_.size() - at_ < 8) return "Unexpected end of file";
    const std::uint32_t length = big_endian_32(file_.data() + at_);
    name = big_endian_32(file_.data() + at_ + 4);
    if (length > 0x7FFFFFFFu) return "PNG unsigned integer out of range";
    if (!is_chunk_name(name)) return chunk_name(name) + ": invalid chunk type";
    crc_ = crc32(0, file_.data() + at_ + 4, 4);
    at_ += 8;
    left_ = length;
    name_ = name;
    return std::nullopt;
  }

  std::span<const std::uint8_t> file_;
  std::size_t at_;
  std::uint32_t left_ = 0;  ///< bytes of the current chunk's data not yet read
  std::uint32_t name_ = idat;
  uLong crc_ = 0;
};

/// zlib's message for `code`, or libpng's word for it when zlib gives none.
std::string zlib_error(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return std::string("IDAT: ") + stream.msg;
  switch (code) {
    case Z_NEED_DICT: return "IDAT: missing LZ dictionary";
    case Z_DATA_ERROR: return "IDAT: damaged LZ stream";
    case Z_MEM_ERROR: return "IDAT: insufficient memory";
    case Z_BUF_ERROR: return "IDAT: truncated";
    default: return "IDAT: unexpected zlib return code";
  }
}

/// The image data's scanlines (filter byte and row) as zlib gives them,
/// then the rest of the file checked.
class Scanlines {
public:
  Scanlines(std::span<const std::uint8_t> file, const PngImageData& data)
      : chunks_(file, data.at), scanline_(data.row_bytes + 1) {}
  ~Scanlines() {
    if (open_) inflateEnd(&stream_);
  }
  Scanlines(const Scanlines&) = delete;
  Scanlines& operator=(const Scanlines&) = delete;

  /// The next `bytes` of scanlines into `out`: nothing, or the error.
  std::optional<std::string> next(std::uint8_t* out, std::size_t bytes) {
    if (auto error = inflate_into(out, bytes)) return error;
    if (stream_.avail_out > 0) return "Not enough image data";
    return std::nullopt;
  }

  /// The rest of the stream, to its end, where zlib checks its Adler-32
  /// (data beyond the rows is passed over, as libpng does), then the
  /// chunks up to IEND, into `scratch` (a scanline).
  std::optional<std::string> finish(std::uint8_t* scratch) {
    while (!ended_) {
      if (auto error = inflate_into(scratch, scanline_)) return error;
    }
    return chunks_.read_to_end();
  }

private:
  /// Inflates into `out` until it is full or the stream ends.
  std::optional<std::string> inflate_into(std::uint8_t* out, std::size_t bytes) {
    if (!open_) {
      // The window size the stream's header gives, as libpng takes it.
      if (inflateInit2(&stream_, 0) != Z_OK) return "IDAT: insufficient memory";
      open_ = true;
    }
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(bytes);
    while (stream_.avail_out > 0 && !ended_) {
      if (stream_.avail_in == 0) {
        if (auto error = chunks_.feed(stream_)) return error;
        // libpng's own check of the zlib header's window size.
        if (stream_.total_in == 0 && (stream_.next_in[0] >> 4) > 7) return "IDAT: invalid window size (libpng)";
      }
      const int code = inflate(&stream_, Z_NO_FLUSH);
      if (code == Z_STREAM_END) {
        ended_ = true;
      } else if (code != Z_OK) {
        return zlib_error(stream_, code);
      }
    }
    return std::nullopt;
  }

  ChunkReader chunks_;
  std::size_t scanline_;
  z_stream stream_{};
  bool open_ = false, ended_ = false;
};

/// Scanlines inflated ahead on a thread of their own, in a ring of a few
/// batches: the caller unfilters one batch while zlib fills the next.
class ScanlinesAhead {
public:
  struct Batch {
    std::uint8_t* data;
    std::uint32_t rows;
  };

  ScanlinesAhead(std::span<const std::uint8_t> file, const PngImageData& data, std::uint32_t batch_rows,
                 std::span<std::uint8_t> buffers)
      : scanlines_(file, data),
        scanline_(data.row_bytes + 1),
        height_(data.height),
        batch_rows_(batch_rows),
        buffers_(buffers),
        slots_(buffers.size() / (scanline_ * batch_rows)) {
    thread_ = std::thread([this] { produce(); });
  }
  ~ScanlinesAhead() {
    {
      const std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ScanlinesAhead(const ScanlinesAhead&) = delete;
  ScanlinesAhead& operator=(const ScanlinesAhead&) = delete;

  /// The next batch, waiting for it; nothing once every batch was taken or
  /// the producer failed (then error()).
  std::optional<Batch> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return taken_ < published_ || ended_; });
    if (taken_ == published_) return std::nullopt;
    return Batch{slot(taken_), rows_of(taken_)};
  }
  /// The batch from next() is done with.
  void release() {
    {
      const std::lock_guard lock(mutex_);
      ++taken_;
    }
    changed_.notify_all();
  }
  /// Why the producer stopped, once next() gave nothing.
  const std::optional<std::string>& error() const { return error_; }

private:
  std::uint8_t* slot(std::size_t batch) { return buffers_.data() + batch % slots_ * scanline_ * batch_rows_; }
  std::uint32_t rows_of(std::size_t batch) const {
    return std::min<std::uint32_t>(batch_rows_, height_ - static_cast<std::uint32_t>(batch * batch_rows_));
  }

  void produce() {
    std::optional<std::string> error;
    try {
      const std::size_t batches = (std::size_t{height_} + batch_rows_ - 1) / batch_rows_;
      for (std::size_t batch = 0; batch < batches && !error; ++batch) {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return published_ - taken_ < slots_ || cancelled_; });
          if (cancelled_) return;
        }
        error = scanlines_.next(slot(batch), rows_of(batch) * scanline_);
        if (!error) {
          {
            const std::lock_guard lock(mutex_);
            ++published_;
          }
          changed_.notify_all();
        }
      }
      // The checks after the rows, in a slot the consumer is not reading
      // (the ring has room for one more batch once it has taken them all).
      if (!error) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return published_ - taken_ < slots_ || cancelled_; });
        if (cancelled_) return;
        lock.unlock();
        error = scanlines_.finish(slot(published_));
      }
    } catch (const std::bad_alloc&) {
      error = "insufficient memory";
    }
    {
      const std::lock_guard lock(mutex_);
      error_ = std::move(error);
      ended_ = true;
    }
    changed_.notify_all();
  }

  Scanlines scanlines_;
  std::size_t scanline_;
  std::uint32_t height_, batch_rows_;
  std::span<std::uint8_t> buffers_;
  std::size_t slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t published_ = 0, taken_ = 0;
  bool ended_ = false, cancelled_ = false;
  std::optional<std::string> error_;
  std::thread thread_;
};

/// Bytes of image data from which the scanlines are inflated ahead, when
/// the input has two processors or more.
constexpr std::uint64_t ahead_from_bytes = 4u << 20;
/// Bytes of one batch of scanlines inflated ahead, and batches in the ring.
constexpr std::size_t ahead_batch_bytes = 256u << 10;
constexpr std::size_t ahead_slots = 4;

/// Unfilters `rows` scanlines at `scanlines`, the row above the first at
/// `above` (unfiltered, with its filter byte), into the sink: false on a
/// filter of no known kind.
bool put_scanlines(std::uint8_t* scanlines, std::uint32_t rows, const std::uint8_t* above, const PngImageData& data,
                   RowWriter& writer) {
  if (!unfilter_png_scanlines(scanlines, rows, above, data.row_bytes, data.pixel_bytes)) return false;
  for (std::uint32_t y = 0; y < rows; ++y) put_row(scanlines + y * (data.row_bytes + 1) + 1, data, writer);
  return true;
}

SinkResult png_failure(const std::string& text) {
  return Unexpected{format_error(ImageFormat::Png, text)};
}

// Adam7 data: the first six passes touch only the even rows, which are
// held (row y at y / 2) with each pass's pixels put in place; the last
// pass brings the odd rows whole, so each goes on as it is unfiltered,
// after the even row above it.
SinkResult read_interlaced(std::span<const std::uint8_t> file, const PngImageData& data, RowSink& sink) {
  const std::size_t scanline = data.row_bytes + 1;
  HUELOOM_TRY(held, sink.hold_rows((data.height + 1) / 2));
  const std::size_t bytes = (png_row_group + 1) * scanline;
  HUELOOM_TRY_VOID(sink.charge(bytes));
  std::unique_ptr<std::uint8_t[]> buffer;
  HUELOOM_TRY_VOID(allocating([&] { buffer.reset(new std::uint8_t[bytes]); }));
  std::uint8_t* rows = buffer.get();
  std::uint8_t* above = buffer.get() + png_row_group * scanline;
  Scanlines scanlines(file, data);
  for (int pass = 0; pass < 6; ++pass) {
    const std::uint32_t columns = PNG_PASS_COLS(data.width, pass), count = PNG_PASS_ROWS(data.height, pass);
    if (columns == 0 || count == 0) continue;  // a pass with no pixel has no scanlines
    const std::size_t pass_bytes = std::size_t{columns} * data.pixel_bytes;
    std::memset(above, 0, pass_bytes + 1);
    for (std::uint32_t i = 0; i < count; i += png_row_group) {
      const std::uint32_t group = std::min(png_row_group, count - i);
      if (auto error = scanlines.next(rows, group * (pass_bytes + 1))) return png_failure(*error);
      if (!unfilter_png_scanlines(rows, group, above, pass_bytes, data.pixel_bytes)) {
        return png_failure("bad adaptive filter value");
      }
      for (std::uint32_t k = 0; k < group; ++k) {
        const std::uint32_t y = PNG_ROW_FROM_PASS_ROW(i + k, pass);
        scatter_pass_row(rows + k * (pass_bytes + 1) + 1, columns, pass, data.pixel_bytes,
                         held.data.data() + std::size_t{y / 2} * data.row_bytes);
      }
      std::memcpy(above, rows + (group - 1) * (pass_bytes + 1), pass_bytes + 1);
    }
  }
  RowWriter writer(sink);
  std::memset(above, 0, scanline);
  const std::uint32_t odd_rows = data.height / 2;
  for (std::uint32_t i = 0; i < odd_rows; i += png_row_group) {
    const std::uint32_t group = std::min(png_row_group, odd_rows - i);
    if (auto error = scanlines.next(rows, group * scanline)) return png_failure(*error);
    if (!unfilter_png_scanlines(rows, group, above, data.row_bytes, data.pixel_bytes)) {
      return png_failure("bad adaptive filter value");
    }
    for (std::uint32_t k = 0; k < group; ++k) {
      put_row(held.data.data() + std::size_t{i + k} * data.row_bytes, data, writer);  // row 2 (i + k)
      put_row(rows + k * scanline + 1, data, writer);                                 // row 2 (i + k) + 1
    }
    std::memcpy(above, rows + (group - 1) * scanline, scanline);
  }
  if (data.height % 2 == 1) put_row(held.data.data() + std::size_t{odd_rows} * data.row_bytes, data, writer);
  if (auto error = scanlines.finish(rows)) return png_failure(*error);
  writer.flush();
  return std::monostate{};
}

}  // namespace

SinkResult read_png_image_data(std::span<const std::uint8_t> file, const PngImageData& data, RowSink& sink) {
  if (data.interlaced) return read_interlaced(file, data, sink);
  const std::size_t scanline = data.row_bytes + 1;
  const bool ahead =
      sink.limits().decode_threads() >= 2 && std::uint64_t{data.row_bytes} * data.height >= ahead_from_bytes;
  const auto batch_rows =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(ahead_batch_bytes / scanline, 1, data.height));
  // A group of rows and the row above it, or the ring and the last row of
  // the batch before.
  const std::size_t bytes = (ahead ? ahead_slots * batch_rows + 1 : png_row_group + 1) * scanline;
  HUELOOM_TRY_VOID(sink.charge(bytes));
  // Not cleared: every row is written before it is read, but the one above
  // the first.
  std::unique_ptr<std::uint8_t[]> buffer;
  HUELOOM_TRY_VOID(allocating([&] { buffer.reset(new std::uint8_t[bytes]); }));
  const std::span<std::uint8_t> buffers(buffer.get(), bytes);
  RowWriter writer(sink);
  std::uint8_t* above = buffers.data() + bytes - scanline;
  std::memset(above, 0, scanline);
  if (!ahead) {
    Scanlines scanlines(file, data);
    std::uint8_t* rows = buffers.data();
    for (std::uint32_t y = 0; y < data.height; y += png_row_group) {
      const std::uint32_t count = std::min(png_row_group, data.height - y);
      if (auto error = scanlines.next(rows, count * scanline)) return png_failure(*error);
      if (!put_scanlines(rows, count, above, data, writer)) return png_failure("bad adaptive filter value");
      std::memcpy(above, rows + (count - 1) * scanline, scanline);
    }
    if (auto error = scanlines.finish(rows)) return png_failure(*error);
    writer.flush();
    return std::monostate{};
  }
  std::optional<ScanlinesAhead> scanlines;
  try {
    scanlines.emplace(file, data, batch_rows, std::span(buffers.data(), bytes - scanline));
  } catch (const std::system_error&) {
    return png_failure("cannot start a thread");
  }
  while (const std::optional<ScanlinesAhead::Batch> batch = scanlines->next()) {
    if (!put_scanlines(batch->data, batch->rows, above, data, writer)) return png_failure("bad adaptive filter value");
    // The batch's last row is the row above the next batch's first.
    std::memcpy(above, batch->data + (batch->rows - 1) * scanline, scanline);
    scanlines->release();
  }
  if (scanlines->error()) return png_failure(*scanlines->error());
  writer.flush();
  return std::monostate{};
}

}  // namespace hueloom
