// A library's error text as the detail of a decoder error.
#pragma once

#include <string>

namespace hueloom {

/// `text` without the line breaks and spaces some libraries end their
/// messages with; `fallback` when `text` is null.
inline std::string library_text(const char* text, const char* fallback) {
  std::string out = text != nullptr ? text : fallback;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace hueloom
