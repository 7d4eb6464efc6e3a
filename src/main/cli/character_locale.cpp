#include "main/cli/character_locale.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace hueloom {

void use_utf8_character_type() {
  // Only LC_CTYPE: numbers, messages and collation stay those of "C". In
  // C.UTF-8 the character classes of single bytes are those of "C".
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) return;
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace hueloom
