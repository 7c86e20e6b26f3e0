#pragma once

// The MySQL table browser: databases, tables, columns, pages of rows, row
// counts, single-cell updates and free SQL, spoken over the MySQL protocol
// (MariaDB Connector/C) as root on 127.0.0.1 with the password stored for the
// version. Every call opens its own connection and closes it before it
// answers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "db_browser/records.h"

namespace varnoke::db_browser {

// Commands.
Result<std::vector<DatabaseInfo>> get_databases(base::Context& app, const std::string& version);
Result<std::vector<std::string>> get_tables(base::Context& app, const std::string& version,
                                            const std::string& db_name);
Result<std::vector<DescribeRow>> get_table_structure(base::Context& app, const std::string& version,
                                                     const std::string& db_name,
                                                     const std::string& table_name);
Result<std::string> get_table_data(base::Context& app, const std::string& version,
                                   const std::string& db_name, const std::string& table_name,
                                   uint32_t limit, uint32_t offset);
Result<uint32_t> count_table_rows(base::Context& app, const std::string& version,
                                  const std::string& db_name, const std::string& table_name);
Result<std::string> update_table_cell(base::Context& app, const std::string& version,
                                      const std::string& db_name, const std::string& table_name,
                                      const std::string& column_name, const std::string& new_value,
                                      const std::string& pk_column, const std::string& pk_value);
Result<std::string> execute_custom_query(base::Context& app, const std::string& version,
                                         const std::string& db_name, const std::string& query);

}  // namespace varnoke::db_browser
