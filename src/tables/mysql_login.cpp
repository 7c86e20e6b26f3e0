/*
 * Finds the login for one version's MySQL or MariaDB server from the command lines of running
 * processes. mysql_login starts with the defaults of MysqlLogin and replaces the port only when
 * running_port finds a server on that version's data folder.
 */
#include "tables/mysql_login.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

#include "databases/mysql_service.h"
#include "host/service_processes.h"
#include "platform/constants.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace varnoke::tables {
namespace {

std::optional<uint16_t> running_port(base::Context& app, const std::string& version) {
  auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  // Both paths are normalized as text before comparing, so "/a/./b" matches "/a/b"; symbolic links
  // are not resolved.
  const fs::path folder = databases::mysql_data_dir(*data, version).lexically_normal();
  for (const char* image : {platform::kMysqldProgram, platform::kMariadbdProgram}) {
    auto pids = platform::find_by_image(image, host::own_program_roots(app));
    if (!pids) continue;
    for (pid_t pid : *pids) {
      auto args = platform::process_arguments(pid);
      if (!args) continue;
      bool serves_folder = false;
      std::optional<uint16_t> port;
      for (const std::string& arg : *args) {
        std::string_view a = arg;
        if (a.starts_with("--datadir=")) {
          serves_folder = fs::path(a.substr(10)).lexically_normal() == folder;
        } else if (a.starts_with("--port=")) {
          uint16_t p = 0;
          auto v = a.substr(7);
          auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), p);
          // The whole value must be a nonzero 16-bit number: "3307" is taken, while "3307x",
          // "70000" and "0" are ignored.
          if (ec == std::errc() && end == v.data() + v.size() && p != 0) port = p;
        }
      }
      // A process lacking either argument is passed over and the search goes on.
      if (serves_folder && port) return port;
    }
  }
  return std::nullopt;
}

}  // namespace

MysqlLogin mysql_login(base::Context& app, const std::string& version) {
  MysqlLogin login;
  if (auto port = running_port(app, version)) login.port = *port;
  return login;
}

}  // namespace varnoke::tables
