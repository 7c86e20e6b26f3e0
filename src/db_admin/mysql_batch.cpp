/*
 * Turns batch output back into the original values by splitting it into lines, cutting rows at
 * TABs and only then undoing the escapes. The order matters, because a TAB or newline inside a
 * value is still a backslash pair while the text is being cut.
 */
#include "db_admin/mysql_batch.h"

#include "base/text.h"

namespace varnoke::db_admin {
namespace {

std::string batch_unescaped(std::string_view raw) {
  std::string field;
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char next = raw[++i];
      switch (next) {
        case 't':
          field += '\t';
          break;
        case 'n':
          field += '\n';
          break;
        case '0':
          field += '\0';
          break;
        default:
          field += next;
      }
    } else {
      field += raw[i];
    }
  }
  return field;
}

std::vector<std::string_view> raw_batch_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  for (std::string_view raw : base::split_lines(output)) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    lines.push_back(raw);
  }
  return lines;
}

}  // namespace

std::vector<std::string> batch_lines(std::string_view output) {
  std::vector<std::string> lines;
  for (std::string_view raw : raw_batch_lines(output)) lines.push_back(batch_unescaped(raw));
  return lines;
}

std::vector<std::vector<std::string>> batch_rows(std::string_view output) {
  std::vector<std::vector<std::string>> rows;
  for (std::string_view raw : raw_batch_lines(output)) {
    std::vector<std::string> row;
    for (;;) {
      const size_t tab = raw.find('\t');
      // Without a further TAB the substr takes the whole rest, so an empty line still gives a row
      // of one empty field.
      row.push_back(batch_unescaped(raw.substr(0, tab)));
      if (tab == std::string_view::npos) break;
      raw.remove_prefix(tab + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace varnoke::db_admin
