// Environment variables set or unset for one test, and restored afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace hueloom::testing {

class ScopedEnv {
public:
  /// Sets each of `values` (an empty value is set, not unset).
  explicit ScopedEnv(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      save(name);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  /// Unsets `name` until the end of the scope.
  void unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

private:
  // Keeps the value `name` had before the scope, once.
  void save(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>{old} : std::nullopt;
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace hueloom::testing
