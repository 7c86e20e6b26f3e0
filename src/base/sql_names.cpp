/*
 * Quotes names and texts for SQL by one shared helper; the three functions differ only in the
 * quote character.
 */
#include "base/sql_names.h"

namespace varnoke::base {
namespace {

std::string quoted_doubling(std::string_view text, char quote) {
  std::string out(1, quote);
  out.reserve(text.size() + 2);
  for (char c : text) {
    // With a backtick as quote, a`b becomes `a``b`.
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

}  // namespace

std::string mysql_identifier(std::string_view name) {
  return quoted_doubling(name, '`');
}

std::string postgres_identifier(std::string_view name) {
  return quoted_doubling(name, '"');
}

std::string postgres_literal(std::string_view text) {
  return quoted_doubling(text, '\'');
}

}  // namespace varnoke::base
