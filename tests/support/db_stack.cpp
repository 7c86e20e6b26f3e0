/*
 * Builds a database test setup by running the provision script, then looking on disk for the
 * versions it laid out. Locations come from environment variables, and a missing setting, failed
 * script or empty versions folder throws std::runtime_error, so a returned stack names both
 * versions. Its options() passes the same paths on to an Invoker.
 */
#include "support/db_stack.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "db_servers/installed_versions.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// An empty value counts as unset, so no path is built from it.
fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run through run-server-tests");
  }
  return value;
}

std::string first_version(const fs::path& dir) {
  auto names = db_servers::list_version_folders(dir);
  if (names.empty()) throw std::runtime_error("nothing provisioned in " + dir.string());
  return names.front();
}

}  // namespace

Invoker::Options DbStack::options() const {
  Invoker::Options o;
  o.install_dir = install;
  o.home = home;
  o.data_home = data_home;
  o.hosts_file = hosts;
  return o;
}

DbStack provision_db_stack(const std::string& name) {
  DbStack st;
  st.home = env_path("HOME");
  st.hosts = env_path("VARNOKE_HOSTS_FILE");
  // With XDG_DATA_HOME=/t/data and the name "db" this gives /t/db, a sibling folder.
  st.data_home = env_path("XDG_DATA_HOME").parent_path() / name;
  st.data = app_data_dir(st.data_home);
  st.install = st.data_home / "install";
  fs::create_directories(st.install);
  auto done = run_program(source_dir() / "scripts" / "provision",
                          {"--install-dir", st.install.string(), "--data-dir", st.data.string()});
  if (!done.success()) throw std::runtime_error("provision failed: " + done.err);
  // Versions are read only after the script succeeds, since the base paths below are built from
  // them.
  st.mysql_version = first_version(st.data / db_servers::kMysqlVersionsFolder);
  st.pg_version = first_version(st.data / db_servers::kPostgresqlVersionsFolder);
  st.mysql_base = st.data / db_servers::kMysqlVersionsFolder / st.mysql_version;
  st.pg_base = st.data / db_servers::kPostgresqlVersionsFolder / st.pg_version;
  return st;
}

platform::Completed run_program(const fs::path& program, std::vector<std::string> args) {
  platform::Command command;
  command.program = program.string();
  command.args = std::move(args);
  auto done = platform::run(command, {.input = std::nullopt, .timeout = std::chrono::minutes(1)});
  // Only a run without a result throws here; a program that ran and failed is returned, so callers
  // must check success().
  if (!done) throw std::runtime_error(program.string() + ": " + done.error());
  return done.value();
}

}  // namespace varnoke::test
