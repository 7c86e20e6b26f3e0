#pragma once

#include <filesystem>

#include "core/app.h"
#include "core/result.h"
#include "platform/constants.h"

// Where Apache lives: the install folder's binaries/apache-win tree.
namespace varnoke::services {

// The install folder, or the shell's error text when it cannot be found.
inline Result<std::filesystem::path> install_dir_or_error(const core::App& app) {
  if (!app.install_dir()) return make_error("cannot determine the install folder");
  return *app.install_dir();
}

inline std::filesystem::path apache_dir(const std::filesystem::path& install) {
  return install / "binaries" / "apache-win";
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

}  // namespace varnoke::services
