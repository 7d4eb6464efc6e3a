// The decoder child's steps, in the order that keeps the input away from
// every privilege: load, limit, filter, restrict, then read and decode.
#include "main/intake/sandbox/decoder_child.hpp"

#include <algorithm>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "main/intake/sandbox/child_request.hpp"
#include "main/intake/sandbox/confinement.hpp"
#include "utils/os_error.hpp"

namespace hueloom {
namespace {

SampledResult confinement_failure(const std::string& detail) {
  return Unexpected{IntakeError{"Cannot confine the decoder process: " + detail}};
}

/// The encoded bytes, mapped read-only from the memory file.
struct MappedInput {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

SampledResult decode_request(const ChildRequest& request) {
  HUELOOM_TRY_VOID(load_decoder_library(request.format));
  struct stat input {};
  if (::fstat(child_input_fd, &input) != 0) return confinement_failure("the input: " + os_error_text(errno));
  const auto input_bytes = static_cast<std::size_t>(input.st_size);
  const std::uint64_t limit = child_address_space(mapped_bytes(), input_bytes, request.limits);
  // The CPU limit backs the parent's clock up, a second after it on each
  // of the library's threads and the resampler's.
  const std::uint64_t cpu_seconds =
      (std::uint64_t{request.limits.max_seconds} + 1) * (std::uint64_t{request.limits.decode_threads()} + 1);
  if (auto error =
          set_resource_limits(limit, static_cast<std::uint32_t>(std::min<std::uint64_t>(cpu_seconds, UINT32_MAX - 1))))
    return confinement_failure(*error);
  if (auto error = install_syscall_filter()) return confinement_failure(*error);
  if (auto error = restrict_file_access()) return confinement_failure(*error);

  MappedInput mapped;
  if (input_bytes > 0) {
    void* at = ::mmap(nullptr, input_bytes, PROT_READ, MAP_PRIVATE, child_input_fd, 0);
    if (at == MAP_FAILED) return Unexpected{insufficient_memory_error()};
    mapped = {static_cast<const std::uint8_t*>(at), input_bytes};
  }
  ResamplingSink sink(request.limits);
  if (request.to_srgb) sink.convert_to_srgb();
  sink.on_encoded_bytes_done([mapped] {
    // Zero pages in the input's place, and the memory file closed: the
    // tool closed its descriptor after the start, so the file is freed,
    // and a late read by the library finds zeros, not an unmapped page.
    if (mapped.size > 0) {
      ::mmap(const_cast<std::uint8_t*>(mapped.data), mapped.size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
             -1, 0);
    }
    ::close(child_input_fd);
  });
  return decode_sampled({mapped.data, mapped.size}, request.format, sink);
}

/// Writes the answer's parts in order, with as few calls as the pipe takes.
bool write_all(int fd, const ReplyParts& parts) {
  std::array<iovec, 5> pieces{};
  std::size_t count = 0;
  for (const std::span<const std::uint8_t> part : parts.in_order()) {
    if (!part.empty()) pieces[count++] = {const_cast<std::uint8_t*>(part.data()), part.size()};
  }
  iovec* next = pieces.data();
  while (count > 0) {
    const ssize_t n = ::writev(fd, next, static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

std::uint64_t child_address_space(std::uint64_t mapped, std::uint64_t input_bytes, const DecodeLimits& limits) {
  // The budget covers what the input holds (--max-memory): its encoded
  // bytes, its frames and its library's buffers, so that a child that fills
  // its limit stays within the budget beside what it mapped to start.
  return mapped + std::max<std::uint64_t>(limits.max_memory, input_bytes + child_working_room);
}

int run_decoder_child(int argc, char** argv) {
  // The child ends with the thread that started it, whichever way that ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::optional<ChildRequest> request = ChildRequest::parse(argc, argv);
  if (!request || ::getppid() != request->parent) return 2;
  // Nothing but the input, the answer's pipe and the standard streams.
  ::close_range(child_reply_fd + 1, ~0u, 0);
  // One malloc arena: each thread's own would reserve 64 MB of the limited
  // address space.
  ::mallopt(M_ARENA_MAX, 1);
  SampledResult result = decode_request(*request);
  ReplyParts reply;
  if (!allocating([&] { reply = reply_parts(result); })) {
    result = Unexpected{insufficient_memory_error()};
    reply = reply_parts(result);
  }
  const bool sent = write_all(child_reply_fd, reply);
  // No exit handlers: the libraries' teardown, and a sanitizer's leak check,
  // would run under the filter.
  ::_exit(sent ? 0 : 3);
}

SampledResult decode_sampled(std::span<const std::uint8_t> bytes, ImageFormat format, ResamplingSink& sink) {
  HUELOOM_TRY_VOID(decode_into(bytes, format, sink));
  return sink.finish();
}

}  // namespace hueloom
