/*
 * Words the refusals of an oversized listing and filters the names a server lists.
 */
#include "remote/listing.h"

namespace varnoke::remote {

std::string too_many_entries_text() {
  return "thư mục có hơn " + std::to_string(kMaxListingEntries) + " mục";
}

std::string listing_too_large_text() {
  return "danh sách thư mục lớn hơn " + std::to_string(kMaxListingBytes >> 20) + " MB";
}

bool is_listable_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the searched set.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace varnoke::remote
