#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

// Version numbers of the program and its updates, as Semantic Versioning
// writes and orders them.
namespace varnoke::manifest {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
  // Semantic Versioning precedence, with the build part as the last
  // tie-break (no build part is lower; then identifier by identifier).
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  // The canonical text: "MAJOR.MINOR.PATCH[-pre][+build]".
  std::string text() const;
};

// "MAJOR.MINOR.PATCH[-pre][+build]": numbers without leading zeros, the
// pre-release and build parts dot-separated identifiers of ASCII letters,
// digits and "-" (numeric pre-release identifiers without leading zeros).
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace varnoke::manifest
