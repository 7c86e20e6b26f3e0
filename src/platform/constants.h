#pragma once

// Every word that differs between the Windows program and this Linux build.
// No other module spells a platform-specific name.

#include <array>

namespace varnoke::platform {

inline constexpr const char* kPlatformKey = "linux";     // get_platform_key, catalogues
inline constexpr const char* kPhpArchiveWord = "linux";  // PHP archive addresses
inline constexpr const char* kUpdaterTarget = "linux-x86_64";

inline constexpr const char* kHttpdProgram = "httpd";
inline constexpr const char* kPhpCgiProgram = "php-cgi";
inline constexpr const char* kMysqldProgram = "mysqld";
inline constexpr const char* kMariadbdProgram = "mariadbd";
// The names a MySQL server runs under: MySQL on Debian is MariaDB, whose
// server may also run under its own name.
inline constexpr std::array<const char*, 2> kMysqlServerPrograms{kMysqldProgram, kMariadbdProgram};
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
// The program that writes our block of the system hosts file as root, where
// the set-up installs it, and what runs it with the administrator's consent.
inline constexpr const char* kHostsHelperProgram =
    "/usr/local/libexec/varnoke/varnoke-hosts-helper";
inline constexpr const char* kElevationProgram = "/usr/bin/pkexec";
// pkexec's own exit codes: the authentication dialog was dismissed; the
// authorization was refused or could not be obtained.
inline constexpr int kElevationDismissed = 126;
inline constexpr int kElevationRefused = 127;
// The README's set-up command that installs the helper.
inline constexpr const char* kHostsHelperSetup = "sudo make deps";
inline constexpr const char* kPathListSeparator = ":";

// Host information.
inline constexpr const char* kProcStat = "/proc/stat";
inline constexpr const char* kProcMeminfo = "/proc/meminfo";
inline constexpr const char* kProcCpuinfo = "/proc/cpuinfo";
inline constexpr const char* kProcMountInfo = "/proc/self/mountinfo";
inline constexpr const char* kOsReleaseFile = "/etc/os-release";
inline constexpr const char* kOsReleaseFallback = "/usr/lib/os-release";
inline constexpr const char* kMachineIdFile = "/etc/machine-id";
inline constexpr const char* kMachineIdFallback = "/var/lib/dbus/machine-id";
inline constexpr const char* kResolvConf = "/etc/resolv.conf";
inline constexpr const char* kResolvedStub = "127.0.0.53";
inline constexpr const char* kResolvedUpstreamConf = "/run/systemd/resolve/resolv.conf";
// A public resolver: the UDP socket that finds the local address is
// connected to it (no packet is sent).
inline constexpr const char* kLocalAddressProbe = "8.8.8.8";
// Opens an address, file or folder with the desktop's chosen program.
inline constexpr const char* kDesktopOpener = "xdg-open";

}  // namespace varnoke::platform
