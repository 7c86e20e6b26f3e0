#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/invoker.h"

namespace varnoke::test {

// A data home of its own beside the run's XDG_DATA_HOME (short paths: the
// database servers keep their sockets in their data folders), with MySQL
// (MariaDB) and PostgreSQL laid out from Debian's packages by
// scripts/provision. Only for server tests (run through run-server-tests).
struct DbStack {
  std::filesystem::path home, hosts, data_home, data, install;
  std::string mysql_version, pg_version;  // the first provisioned of each
  std::filesystem::path mysql_base, pg_base;

  // Runner options that use this data home and install folder.
  Invoker::Options options() const;
};

// Provisions <XDG_DATA_HOME>/../<name> (again when called again).
DbStack provision_db_stack(const std::string& name);

// Runs a program to completion (a minute at most); throws when it cannot start.
platform::Completed run_program(const std::filesystem::path& program,
                                std::vector<std::string> args);

// Polls `ready` (up to about 20 s) instead of sleeping for a fixed time.
template <class Fn>
bool eventually(Fn ready) {
  for (int i = 0; i < 400; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace varnoke::test
