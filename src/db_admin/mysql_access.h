#pragma once

// How the program logs in to its own MySQL server as root: the root password
// stored for a version and the port its running server listens on. Every
// MySQL login of the program (the command-line tools, the table browser)
// takes both from here.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::db_admin {

// The port a server listens on when nothing says otherwise.
inline constexpr uint16_t kDefaultMysqlPort = 3306;

// The store's key of a version: "mysql_root_password" for major version 5,
// "mysql_root_password_{major}" for any other (the major part is the text
// before the first ".", the whole text when it has none).
std::string mysql_root_password_key(std::string_view version);

// Whether `version` names an installed MySQL version: one plain folder name
// whose folder, in the data or the install folder, holds the server program.
// The error says which rule failed.
Status check_installed_version(const base::Context& app, std::string_view version);

// The root password stored for the version's major, unsealed. Nothing when
// none is stored: no store file, a file that is not a JSON object, no member
// for the key, a member that is not a text, or the empty text. A stored text
// that does not unseal (a plain value from an older store) is the password as
// it stands. The error is for a store that exists but cannot be read (no
// permission, an I/O error) and for a data folder that cannot be found.
// Never writes.
Result<std::optional<std::string>> stored_root_password(const base::Context& app,
                                                        std::string_view version);

// The running MySQL server of ours whose data folder is the version's:
// its PID and the TCP port from the command line this program started it
// with (kDefaultMysqlPort when that line names none).
struct RunningMysql {
  pid_t pid = 0;
  uint16_t port = kDefaultMysqlPort;
  std::filesystem::path program;  // the server program it was started as
};
std::optional<RunningMysql> running_mysql_on(const base::Context& app,
                                             const std::filesystem::path& data_dir);
std::optional<RunningMysql> running_mysql(const base::Context& app, std::string_view version);

// The installed version a running server of ours belongs to: the name of the
// version folder its program lies in. Nothing when that is not one of the
// version folders of the data or the install folder.
std::optional<std::string> running_version(const base::Context& app, const RunningMysql& running);

// The TCP port on 127.0.0.1 where the version's server answers: that of our
// running server of the version, kDefaultMysqlPort when none runs.
uint16_t mysql_port(const base::Context& app, std::string_view version);

}  // namespace varnoke::db_admin
