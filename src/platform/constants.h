#pragma once

// Every word that differs between the Windows program and this Linux build.
// No other module spells a platform-specific name.

namespace varnoke::platform {

inline constexpr const char* kPlatformKey = "linux";     // get_platform_key, catalogues
inline constexpr const char* kPhpArchiveWord = "linux";  // PHP archive addresses
inline constexpr const char* kUpdaterTarget = "linux-x86_64";

inline constexpr const char* kHttpdProgram = "httpd";
inline constexpr const char* kPhpCgiProgram = "php-cgi";
inline constexpr const char* kMysqldProgram = "mysqld";
inline constexpr const char* kMariadbdProgram = "mariadbd";
inline constexpr const char* kMariadbInstallDb = "mariadb-install-db";
inline constexpr const char* kPostgresProgram = "postgres";
inline constexpr const char* kInitdbProgram = "initdb";
inline constexpr const char* kCloudflaredProgram = "cloudflared";
inline constexpr const char* kPhpApacheModuleSuffix = ".so";
inline constexpr const char* kSharedLibrarySuffix = ".so";

// The environment line of a site that runs PHP through php-cgi. Windows
// passes its system variables on; here the CGI program already gets PATH, and
// only the version's own php.ini may govern it (no distribution conf.d scan).
inline constexpr const char* kCgiEnvironmentLine = "SetEnv PHP_INI_SCAN_DIR \"\"";

inline constexpr const char* kDefaultHostsFile = "/etc/hosts";
inline constexpr const char* kPathListSeparator = ":";

}  // namespace varnoke::platform
