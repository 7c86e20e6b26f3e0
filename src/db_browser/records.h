#pragma once

// The records the table browsers answer, in the JSON forms the page reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varnoke::db_browser {

// One database of a list: {name, table_count, size_mb}.
struct DatabaseInfo {
  std::string name;
  uint64_t table_count = 0;
  double size_mb = 0;
};

// One PostgreSQL table: {name, rows, size_kb}, all three as psql printed them.
struct TableInfo {
  std::string name;
  std::string rows;
  std::string size_kb;
};

// One PostgreSQL column: {field, type_name, null, key, default, extra}.
struct ColumnInfo {
  std::string field;
  std::string type_name;
  std::string null;
  std::string key;
  std::optional<std::string> default_value;
  std::string extra;
};

// One row of MySQL's DESCRIBE, with the capitalised keys in the order
// Field, Type, Null, Key, Default, Extra.
struct DescribeRow {
  std::string field;
  std::string type;
  std::string null;
  std::string key;
  std::optional<std::string> default_value;
  std::string extra;
};

Json to_json(const DatabaseInfo& info);
Json to_json(const TableInfo& info);
Json to_json(const ColumnInfo& info);
Json to_json(const DescribeRow& row);

}  // namespace varnoke::db_browser
