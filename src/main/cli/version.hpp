// The tool's name and version as the command line shows them.
#pragma once

namespace hueloom {

inline constexpr char display_name[] = "Hueloom";
inline constexpr char version[] = "0.1.3";
inline constexpr char about[] = "Generate a color palette from an image right on the command line";

}  // namespace hueloom
