// The character type of the process's locale.
#pragma once

namespace hueloom {

/// Sets the locale's character type (LC_CTYPE only) to UTF-8, in which the
/// tool's arguments are written: libcurl converts international domain names
/// from it. C.UTF-8 when it exists, so that nothing else changes with the
/// user's locale; else the user's locale when it is UTF-8; else "C".
void use_utf8_character_type();

}  // namespace hueloom
