#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// The rewrite of Apache's httpd.conf before every start: port, server root,
// document root, the CGI and rewrite modules, the virtual-host include and
// the PHP module block that the program owns.
namespace varnoke::apache {

struct HttpdConfInputs {
  std::filesystem::path config_path;  // <apache>/conf/httpd.conf
  std::filesystem::path apache_dir;   // <install>/binaries/apache-win
  std::string document_root;          // as the page sent it
  uint16_t port = 0;
  std::string php_version;         // untrimmed
  std::filesystem::path data_dir;  // the application data folder; may be empty
};

// Marker texts of the program's regions in httpd.conf.
inline constexpr std::string_view kPhpBlockBegin = "# === VARNOKE AUTO PHP CONFIG ===";
inline constexpr std::string_view kPhpBlockEnd = "# ===============================";
inline constexpr std::string_view kVhostIncludeMarker = "# --- BẬT VHOST TỰ ĐỘNG TỪ VARNOKE ---";
inline constexpr std::string_view kSocketBlockMarker =
    "# --- FIX LIMIT 104 CHARS UNIX SOCKET (MACOS) ---";
inline constexpr std::string_view kScriptSockLine = "ScriptSock \"/tmp/varnoke_cgisock\"";

// Rewrites the file in memory and writes it once at the end. Answers the
// text the file now holds. On an error the file is left as it was.
Result<std::string> patch_httpd_conf(const HttpdConfInputs& inputs);

// Makes one of Apache's own modules loadable when its file exists in
// `module_dir`: already loaded, uncommented, or a LoadModule line appended.
// The error is the regular-expression engine's, should it fail.
Status ensure_apache_module(std::string& config, const std::filesystem::path& module_dir,
                            std::string_view module_file, std::string_view module_id);

// The file in which Apache keeps its PID: the last PidFile line of the
// configuration text (relative to the server root), else logs/httpd.pid.
// Nothing when the line names it through one of Apache's variables.
std::optional<std::filesystem::path> pid_file_path(std::string_view config,
                                                   const std::filesystem::path& apache_dir);

// False for the lines the PHP block owns, wherever they stand.
bool php_loader_line_filter(std::string_view line);

// "php5_module", "php7_module" or "php_module" by the version's first two
// characters.
std::string php_module_id(std::string_view php_version);

// The PHP module file of `php_version` in `module_dir`, or the error naming
// the file that was looked for.
Result<std::filesystem::path> find_php_module(const std::filesystem::path& module_dir,
                                              std::string_view php_version);

}  // namespace varnoke::apache
