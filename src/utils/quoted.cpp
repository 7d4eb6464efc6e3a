// Quoting with backslash escapes. utf8proc decodes the text and tells which
// characters have no visible form.
#include "utils/quoted.hpp"

#include <utf8proc.h>

#include <cstdio>

namespace hueloom {

namespace {

bool is_invisible(utf8proc_int32_t c) {
  if (c == ' ') return false;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS: return true;
    default: return false;
  }
}

void append_escape(std::string& out, utf8proc_int32_t c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\0': out += "\\0"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    default: break;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  out += buffer;
}

// Appends `text` to `out` one character at a time: as it is, or escaped when
// `escape` says so. Bytes that are not valid UTF-8 are written \xHH.
template <class Escape>
void append_escaped(std::string& out, std::string_view text, Escape escape) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    if (length <= 0) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(bytes[i]));
      out += buffer;
      ++i;
      continue;
    }
    const auto n = static_cast<std::size_t>(length);
    if (escape(c)) {
      append_escape(out, c);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, [](utf8proc_int32_t c) { return c == '"' || c == '\\' || is_invisible(c); });
  out += '"';
  return out;
}

std::string with_controls_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, [](utf8proc_int32_t c) { return utf8proc_category(c) == UTF8PROC_CATEGORY_CC; });
  return out;
}

}  // namespace hueloom
