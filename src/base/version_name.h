#pragma once

#include <string_view>

#include "base/utf8.h"

namespace varnoke::base {

// The one rule for a name that must stand for exactly one folder inside
// another (a server version, a PHP version): empty, ".", "..", and texts
// holding "/", "\", ":", a control character, white space other than the
// blank, or a character that shows as nothing (see has_control_or_invisible)
// name no installed version, and callers refuse them without looking at the
// disk, so no such folder is ever made.
inline bool is_plain_version_name(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  if (version.find_first_of("/\\:") != std::string_view::npos) return false;
  return !has_control_or_invisible(version);
}

}  // namespace varnoke::base
