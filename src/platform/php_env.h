#pragma once

#include <filesystem>
#include <optional>

#include "platform/process.h"

namespace varnoke::platform {

// Debian's PHP reads /etc/php/<version>/<sapi>/php.ini and every file of the
// conf.d folder next to it unless told otherwise, which would switch on the
// system's extensions and ignore the version's own php.ini. Every PHP the
// program starts (httpd with the PHP module, php-cgi) goes through this:
// PHP_INI_SCAN_DIR is set empty and, when `ini_folder` is given (php-cgi: the
// version's etc folder), PHPRC points at it.
inline Environment& confine_php(Environment& env,
                                const std::optional<std::filesystem::path>& ini_folder) {
  env.set("PHP_INI_SCAN_DIR", "");
  if (ini_folder) env.set("PHPRC", ini_folder->string());
  return env;
}

}  // namespace varnoke::platform
