// URL passwords in the process's own argument memory, which other users can
// read (ps, /proc/<pid>/cmdline) for as long as the process runs.
#pragma once

namespace hueloom {

/// Overwrites the password of every URL argument in `argv` in place with
/// "***" (or as many "*" as it has characters, when it has fewer than
/// three), moving the rest of the argument up and filling the freed end
/// with NULs. To be called once the command line has been copied out.
void hide_url_passwords(int argc, char** argv);

}  // namespace hueloom
