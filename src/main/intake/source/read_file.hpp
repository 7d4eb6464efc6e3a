// Reading a local file whole, with a bound on its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/source/byte_arrival.hpp"
#include "main/intake/source/fetch.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Largest file the tool reads into memory; the same bound as for a
/// downloaded body.
inline constexpr std::size_t max_file_bytes = max_body_bytes;

/// A file open for reading; closed when the handle goes.
class OpenFile {
public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();

  int fd() const { return fd_; }

private:
  int fd_;
};

/// Opens `path` for reading. Opening never waits: a FIFO without a writer
/// opens at once (and then reads as empty). Fails with os_error_text(),
/// and with that of EISDIR ("Is a directory") for a directory.
Expected<OpenFile, IntakeError> open_file(const std::string& path);

/// Every byte of `file` up to its end. More than `limit` (a device without
/// end, a file still growing) fails with "Image is too large" once one byte
/// more has been read; a read error (a directory, say) fails with
/// os_error_text(). The bytes are charged to `arrival` before they are
/// read (a regular file's size at once), and its check sees the first of
/// them as soon as they have come.
Expected<std::vector<std::uint8_t>, IntakeError> read_all(const OpenFile& file, std::size_t limit = max_file_bytes,
                                                          ByteArrival arrival = {});

}  // namespace hueloom
