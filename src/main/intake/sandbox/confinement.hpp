// What a decoder child process gives up before it reads its input: the
// kernel then bounds its memory and time and refuses it the network, new
// processes, file writes and reads outside what its library needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hueloom {

/// Whether an address-space limit can bound this build's memory: not under
/// AddressSanitizer or ThreadSanitizer, whose shadow memory reserves
/// terabytes of address space at start-up.
bool address_space_limit_works();

/// The resource limits of the child: no core file, no file growth, CPU
/// time `cpu_seconds` (SIGXCPU, a second later SIGKILL) and, when
/// `address_space` is not 0 and address_space_limit_works(), that many
/// bytes of address space in all. The error's text when one cannot be set.
std::optional<std::string> set_resource_limits(std::uint64_t address_space, std::uint32_t cpu_seconds);

/// The address space the process maps now, in bytes (0 when unknown).
std::uint64_t mapped_bytes();

/// The system-call filter: socket creation, new processes and programs,
/// writable opens and the calls that change the file system fail with
/// EPERM (EACCES for opens); a signal reaches only this process. Sets
/// no_new_privs first. The error's text when it cannot be installed.
std::optional<std::string> install_syscall_filter();

/// Where the kernel has Landlock: files can be read only under the shared
/// objects' and the fonts' folders, and written nowhere. Nothing without
/// Landlock; the error's text when the kernel has it and refuses the rules.
std::optional<std::string> restrict_file_access();

}  // namespace hueloom
