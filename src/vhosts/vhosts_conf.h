#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vhosts/vhost.h"

// The Apache virtual-host file that the program generates in the data folder
// and that httpd.conf includes.
namespace varnoke::vhosts {

inline constexpr const char* kVhostsConfFileName = "httpd-vhosts.conf";
inline constexpr const char* kVhostsConfHead = "# --- FILE TẠO TỰ ĐỘNG BỞI VARNOKE ---";

// True when the record names a PHP version to pin (present and not blank).
bool is_pinned(const Vhost& vhost);

// Where a pinned site's PHP lives: <data>/binaries/php-win/<version>.
std::filesystem::path php_version_dir(const std::filesystem::path& data_dir,
                                      const std::string& version);

// Why a folder path cannot be written into an Apache configuration file
// between double quotes, in Vietnamese: it holds a line break, NUL, a double
// quote or "${" (which Apache expands), it is not absolute (a relative folder
// would be made in the program's current folder), or it is longer than the
// system allows. Nothing when it can.
std::optional<std::string> folder_path_problem(std::string_view path);

// Refuses input that would let a caller write more than its own values into
// the generated files or the hosts file: host names that is_host_name
// (hosts_block.h) refuses, site folders and the default document root that
// folder_path_problem refuses, and a PHP version that is not a plain folder
// name. Answers the Vietnamese error of the first fault. A record that
// `stored` (the list as it was saved) holds already, served the same way,
// is not refused for what an older rule let in: its index is answered
// instead, so that it can be left out of the files while the rest is saved.
Result<std::vector<size_t>> check_vhost_input(const std::vector<Vhost>& vhosts,
                                              const std::string& document_root,
                                              const std::vector<Vhost>& stored = {});

// What the answer of a save adds when stored records were left out, naming
// each of them.
std::string skipped_notice(const std::vector<Vhost>& vhosts, const std::vector<size_t>& skipped);

// The whole text of httpd-vhosts.conf: the default site, then one block per
// active record in list order; pinned sites run PHP through their version's
// php-cgi. Looks on disk only for where each version keeps php-cgi.
std::string render_vhosts_conf(const std::vector<Vhost>& vhosts, uint16_t port,
                               const std::string& document_root,
                               const std::filesystem::path& data_dir);

}  // namespace varnoke::vhosts
