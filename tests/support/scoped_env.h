/*
 * Overrides environment variables for a scope: the constructor notes each old value before
 * overwriting it, and the destructor writes the notes back.
 */
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoke::test {

// Sets environment variables for the test's span, then puts back what was.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name);
      // nullopt marks a variable that was unset, so the destructor removes it again rather than
      // leaving it empty.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The names are kept as pointers, so they must outlive the object, as string literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace varnoke::test
