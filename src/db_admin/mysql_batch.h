#pragma once

// Reading what the MySQL client tools print in batch mode (`mysql -N -B`):
// one line per row, fields cut at TABs, with the client's escapes.

#include <string>
#include <string_view>
#include <vector>

namespace varnoke::db_admin {

// The table names of `mysql -N -B` output, one per line, with the client's
// escapes (\\, \t, \n, \0) undone.
std::vector<std::string> batch_lines(std::string_view output);
// The rows of `mysql -N -B` output, each cut at its TABs, the escapes undone
// field by field.
std::vector<std::vector<std::string>> batch_rows(std::string_view output);

}  // namespace varnoke::db_admin
