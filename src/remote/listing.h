#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a server's folder listing may hold, over FTP and SFTP alike.
namespace varnoke::remote {

// A server that sends more is refused with an error rather than read on.
// The bytes bound the memory (an FTP listing's text, an SFTP listing's
// names): a million entries of names of usual length hold well under it.
inline constexpr size_t kMaxListingEntries = 1000000;
inline constexpr size_t kMaxListingBytes = 64 * 1024 * 1024;

// The refusals of a listing past its bounds.
std::string too_many_entries_text();
std::string listing_too_large_text();

// Whether a name that a server lists is shown: never one that holds "/" or
// NUL, is empty, or is "." or "..", since a name that is joined to a local
// folder must stay a single entry of it. A backslash is an ordinary
// character of a name.
bool is_listable_name(std::string_view name);

}  // namespace varnoke::remote
