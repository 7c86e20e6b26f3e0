#pragma once

// What the MySQL and PostgreSQL services share: version texts and the
// folders they select, the installed-version lists, the look-up of a
// version's base folder, and small file helpers with the system's error
// texts.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "platform/layout.h"
#include "platform/process.h"

namespace varnoke::db_servers {

// Folders of the binaries tree (the same names on every platform).
inline constexpr const char* kMysqlVersionsFolder = platform::layout::kMysqlVersions;
inline constexpr const char* kPostgresqlVersionsFolder = platform::layout::kPostgresqlVersions;

// The text before the first ".", or the whole version when it has none.
std::string version_major(std::string_view version);

// "mysql_data" when the major part is exactly "5", else "mysql_data_{major}".
std::string mysql_data_dir_name(std::string_view version);
// "postgresql_data_{major}".
std::string postgresql_data_dir_name(std::string_view version);

// The answer to a version that names no single folder.
Error invalid_version_error(std::string_view version);

// The names of the folders in `dir` (links to folders count), valid UTF-8
// only, in ascending byte order. Empty when `dir` is missing or unreadable.
std::vector<std::string> list_version_folders(const std::filesystem::path& dir);

// The base folder of `version` of a server kind: the first of
// <data>/<versions>/<version>, <install>/<versions>/<version> and
// <data>/<versions> (a flat install) that holds `program` (relative to the
// base folder). Nothing when none does.
struct VersionLookup {
  std::filesystem::path data_candidate;                    // candidate 1
  std::optional<std::filesystem::path> install_candidate;  // candidate 2
  std::optional<std::filesystem::path> found;
};
// The first of <root>/<versions>/<version> over `roots` (the data folder,
// the install folder) that holds `program`; no flat install.
std::optional<std::filesystem::path> find_version_base(
    const std::vector<std::filesystem::path>& roots, std::string_view versions_folder,
    std::string_view version, const std::filesystem::path& program);
VersionLookup find_version_folder(const std::filesystem::path& data_dir,
                                  const std::optional<std::filesystem::path>& install_dir,
                                  std::string_view versions_folder, std::string_view version,
                                  const std::filesystem::path& program);

// What differs between the configuration files of the two database servers.
struct ConfigKind {
  std::filesystem::path (*path)(const std::filesystem::path& app_data_dir,
                                std::string_view version);
  std::string_view (*default_text)(std::string_view version);
};

// The configuration file of a server version, written from its default text
// first when it is missing.
Result<std::string> read_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version);
// Replaces the configuration file of a server version; answers the saved text.
Result<std::string> save_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version, const std::string& content);

// The size of a file, 0 when it cannot be told.
uint64_t size_on_disk(const std::filesystem::path& file);

// Why a server that ended during its start did so: the first line it wrote to
// its log from `offset` on that reports an error ("[ERROR]", "FATAL:",
// "PANIC:"), else its first line that is not blank, else how it ended.
std::string exit_cause(const std::filesystem::path& log, uint64_t offset,
                       const platform::ExitStatus& status);

// Watching a server just spawned until it accepts connections on
// 127.0.0.1:`port`: up to `attempts` rounds of a `pause` in which the server
// may end, then one connection attempt of at most `connect_timeout`.
struct StartWatch {
  int attempts = 0;
  std::chrono::milliseconds pause{0};
  std::chrono::milliseconds connect_timeout{0};
  // Told each round's number (from 1) before its connection attempt, and
  // after an attempt that was refused.
  std::function<void(int attempt)> probing;
  std::function<void(int attempt)> refused;
};
struct StartOutcome {
  enum class Kind {
    Accepting,  // the port answered while the server ran
    Ended,      // the server ended during its start
    Starting,   // still running, not answering yet, when the rounds ran out
  };
  Kind kind = Kind::Starting;
  int attempt = 0;              // the round that decided (Accepting, Ended)
  platform::ExitStatus status;  // how it ended (Ended)
};
StartOutcome watch_start(platform::Child& child, uint16_t port, const StartWatch& watch);

}  // namespace varnoke::db_servers
