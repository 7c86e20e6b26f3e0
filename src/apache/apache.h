#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::apache {

// Rewrites httpd.conf for the document root, port and PHP version, then
// starts Apache as an independent server with its output appended to
// logs/apache_startup.log. Answers the text that names the server's PID.
Result<std::string> start_apache(base::Context& app, const std::string& document_root,
                                 uint16_t port, const std::string& php_version);

}  // namespace varnoke::apache
