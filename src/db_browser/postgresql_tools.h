#pragma once

// PostgreSQL administration through the version's own programs (psql,
// createdb, dropdb), run to completion with their output captured, as the
// superuser postgres on localhost. The tools reach the port our running
// server of the version listens on; without one they use their default.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "db_browser/records.h"

namespace varnoke::db_browser {

// The file of a tool (psql, createdb, dropdb) of a version: bin/<tool> of the
// version's folder in the data folder's binaries/postgresql-win, else in the
// install folder's. "Không tìm thấy công cụ PostgreSQL: {tool}" when neither
// exists or the version names no single folder.
Result<std::filesystem::path> postgres_tool_path(const base::Context& app, std::string_view version,
                                                 std::string_view tool);

// The port of our running PostgreSQL server of `version` (the one serving the
// version's data folder), read from the command line the service started it
// with. Nothing when none of ours runs.
std::optional<uint16_t> running_postgresql_port(const base::Context& app, std::string_view version);

// Text helpers, public for their tests.

// The lines of a tool's output, each cut at every TAB (empty fields count).
// A CR before a LF belongs to the line end; a final LF starts no line.
std::vector<std::vector<std::string>> split_tool_rows(std::string_view text);

// The database list from psql's unaligned, tuples-only output.
std::vector<DatabaseInfo> database_infos_from(std::string_view text);

// A database name as a libpq connection string: dbname='name' with '\' and
// ''' escaped by a backslash, so no part of the name is read as an option.
std::string dbname_conninfo(std::string_view name);

// Commands.
Result<std::vector<DatabaseInfo>> get_postgresql_databases(base::Context& app,
                                                           const std::string& version);
Result<std::string> create_postgresql_database(base::Context& app, const std::string& version,
                                               const std::string& db_name);
Result<std::string> drop_postgresql_database(base::Context& app, const std::string& version,
                                             const std::string& db_name);
Result<std::vector<TableInfo>> get_postgresql_tables(base::Context& app, const std::string& version,
                                                     const std::string& db_name);
Result<std::vector<ColumnInfo>> get_postgresql_table_structure(base::Context& app,
                                                               const std::string& version,
                                                               const std::string& db_name,
                                                               const std::string& table_name);
Result<std::string> get_postgresql_table_data(base::Context& app, const std::string& version,
                                              const std::string& db_name,
                                              const std::string& table_name, uint32_t limit,
                                              uint32_t offset);
Result<std::string> execute_postgresql_query(base::Context& app, const std::string& version,
                                             const std::string& db_name, const std::string& query);

}  // namespace varnoke::db_browser
