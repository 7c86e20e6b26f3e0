#pragma once

// Setting the MySQL root password of a data folder without a login: a
// private temporary server runs on the folder with an init file that sets
// the password, the new password is proven by a login, and only then is it
// stored. Our own server on that folder is stopped for the length of the
// reset and started again afterwards.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::db_admin {

// The init file's statements for `password`, joined by line feeds.
std::string reset_init_sql(std::string_view password);

// `text` inside a single-quoted SQL string: \ ' LF CR NUL and Ctrl-Z escaped.
std::string sql_string_body(std::string_view text);

// What a reset of the version needs, checked without writing anything: a
// version that names one folder, its server program (the base folder it lies
// in is the answer), and a password store that can be written.
Result<std::filesystem::path> reset_server_base(base::Context& app, std::string_view version);

// Sets root's password on the version's data folder (or on `data_dir` when
// given) and records it in the store. Success only once a login with the new
// password worked; otherwise an error and nothing stored.
Result<std::string> reset_mysql_root_password(base::Context& app, std::string_view version,
                                              std::string_view password,
                                              const std::optional<std::filesystem::path>& data_dir);

// change_password and force_reset_mysql_password.
Result<std::string> change_password(base::Context& app, const std::string& version,
                                    const std::string& new_password);

}  // namespace varnoke::db_admin
