/*
 * Derives the paths of Apache's configuration, executable and logs from an install folder; the
 * three file and folder helpers build on apache_dir, so the tree's place is decided in
 * platform::layout alone, and no helper here checks that its path exists.
 */
#pragma once

#include <filesystem>

#include "base/context.h"
#include "base/result.h"
#include "platform/constants.h"
#include "platform/layout.h"

// Where Apache lives: the install folder's binaries/apache-win tree.
namespace varnoke::apache {

inline std::filesystem::path apache_dir(const std::filesystem::path& install) {
  return platform::layout::apache_dir(install);
}
inline std::filesystem::path httpd_conf_path(const std::filesystem::path& install) {
  return apache_dir(install) / "conf" / "httpd.conf";
}
inline std::filesystem::path httpd_program_path(const std::filesystem::path& install) {
  return apache_dir(install) / "bin" / platform::kHttpdProgram;
}
inline std::filesystem::path apache_logs_dir(const std::filesystem::path& install) {
  return apache_dir(install) / "logs";
}

}  // namespace varnoke::apache
