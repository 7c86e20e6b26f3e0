/*
 * Turns the browser's record structs into JSON objects, with one to_json overload for each record
 * type. Text fields pass through unchanged, and only the column default can come out as null.
 */
#include "db_browser/records.h"

namespace varnoke::db_browser {
namespace {

// A missing default becomes JSON null while an empty default stays "", so a reader can still tell
// the two apart.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json to_json(const DatabaseInfo& info) {
  return Json{{"name", info.name}, {"table_count", info.table_count}, {"size_mb", info.size_mb}};
}

Json to_json(const TableInfo& info) {
  return Json{{"name", info.name}, {"rows", info.rows}, {"size_kb", info.size_kb}};
}

Json to_json(const ColumnInfo& info) {
  return Json{{"field", info.field},
              {"type_name", info.type_name},
              {"null", info.null},
              {"key", info.key},
              {"default", optional_text(info.default_value)},
              {"extra", info.extra}};
}

Json to_json(const DescribeRow& row) {
  return Json{{"Field", row.field},
              {"Type", row.type},
              {"Null", row.null},
              {"Key", row.key},
              {"Default", optional_text(row.default_value)},
              {"Extra", row.extra}};
}

}  // namespace varnoke::db_browser
