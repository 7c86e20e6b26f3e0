/*
 * Serialises Json values as text, writing U+FFFD for invalid UTF-8 instead of throwing.
 */
#include "core/json.h"

namespace varnoke {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace varnoke
