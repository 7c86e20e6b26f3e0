#pragma once

#include <string_view>

namespace varnoke::base {

// A server version names one folder and nothing else: empty, ".", "..", and
// texts holding "/", "\", ":" or NUL name no installed version, and callers
// refuse them without looking at the disk.
inline bool is_plain_version_name(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  return version.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace varnoke::base
