#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"

// The raw-text editor of two configuration files: Apache's httpd.conf in the
// install folder ("httpd_conf") and one PHP version's php.ini ("php_ini").
namespace varnoke::apache {

// The file's text, or the text shown for a missing file.
Result<std::string> read_config(base::Context& app, const std::string& file_type,
                                const std::optional<std::string>& version);

// Writes `content` byte for byte (the whole file replaced at once, so a
// stopped write never leaves it cut); answers "Lưu file thành công!".
Result<std::string> save_config(base::Context& app, const std::string& file_type,
                                const std::optional<std::string>& version,
                                const std::string& content);

// The text shown for a missing php.ini.
extern const char* const kDefaultPhpIni;

}  // namespace varnoke::apache
