#pragma once

// How the table browser logs in to the MySQL server of a version.

#include <cstdint>
#include <string>

#include "base/context.h"

namespace varnoke::tables {

struct MysqlLogin {
  std::string password;  // root's stored password; empty for none
  uint16_t port = 3306;  // our running server's port, 3306 when none of ours runs
};

MysqlLogin mysql_login(base::Context& app, const std::string& version);

}  // namespace varnoke::tables
