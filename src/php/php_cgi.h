#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/context.h"
#include "base/result.h"

// A PHP version run as a FastCGI server of its own (php-cgi), as Apache's
// sites and the bare "php" service use it.
namespace varnoke::php {

// Starts <data>/binaries/php-win/<version>/php-cgi -b 127.0.0.1:<port>,
// detached. Answers "PID: {pid}". Port 0 is refused.
Result<std::string> start_php(base::Context& app, const std::string& version, uint16_t port);

// Makes a bare relative `extension_dir = ext` in the version's etc/php.ini
// point at the version's own ext folder. Answers whether the file was changed.
// A missing, unreadable or unwritable php.ini is left as it is.
bool repair_extension_dir(const std::filesystem::path& php_dir);

}  // namespace varnoke::php
