# Writes a C++ source file that holds the bytes of a data file, so that the
# executable carries the data and reads no file at run time.
#   cmake -DINPUT=<data file> -DOUTPUT=<.cpp> -DHEADER=<header to include>
#         -DNAMESPACE=<namespace> -DFUNCTION=<name> -P EmbedBytes.cmake
# The generated file defines
#   std::span<const std::uint8_t> NAMESPACE::FUNCTION()
# which the header must declare.
foreach(var INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedBytes.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "EmbedBytes.cmake: ${INPUT} is empty")
endif()
# Sixteen bytes per line, each as 0xNN.
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE ",\n" ",\n    " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)

string(CONFIGURE [=[
// Generated at build time from @input_name@ by cmake/EmbedBytes.cmake.
// Do not edit: change the data file instead.
#include "@HEADER@"

namespace @NAMESPACE@ {
namespace {

constexpr std::uint8_t bytes[] = {
    @bytes@
};

}  // namespace

std::span<const std::uint8_t> @FUNCTION@() { return bytes; }

}  // namespace @NAMESPACE@
]=] source @ONLY)
# Always written, so that the output is newer than the data it came from.
file(WRITE "${OUTPUT}" "${source}")
