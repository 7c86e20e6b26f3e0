/*
 * Maps a server version to its folders, reads and replaces its configuration, and judges whether a
 * freshly spawned server came up. The major part selects the data folder, the full version the
 * program folder. A start takes the log's size before spawning, watches the child, and on an early
 * end hands that size to exit_cause, which then reads what was appended since. No state is kept
 * here between calls.
 */
#include "db_servers/server_versions.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/text_file.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/version_folders.h"
#include "base/version_name.h"
#include "platform/process.h"
#include "platform/tcp.h"

namespace fs = std::filesystem;

namespace varnoke::db_servers {
namespace {

// Closes a descriptor on every path.

}  // namespace

std::string version_major(std::string_view version) {
  return std::string(version.substr(0, version.find('.')));
}

// Versions of one major share a folder: "5.6" and "5.7" both give "mysql_data", "8.0" gives
// "mysql_data_8" and "10.11" gives "mysql_data_10".
std::string mysql_data_dir_name(std::string_view version) {
  const std::string major = version_major(version);
  return major == "5" ? std::string("mysql_data") : "mysql_data_" + major;
}

std::string postgresql_data_dir_name(std::string_view version) {
  return "postgresql_data_" + version_major(version);
}

Error invalid_version_error(std::string_view version) {
  return make_error("Phiên bản không hợp lệ: " + base::shortened(version));
}

std::vector<std::string> list_version_folders(const fs::path& dir) {
  return base::version_folders(dir, {.non_utf8 = base::NonUtf8Name::Skip});
}

std::optional<fs::path> find_version_base(const std::vector<fs::path>& roots,
                                          std::string_view versions_folder,
                                          std::string_view version, const fs::path& program) {
  for (const fs::path& root : roots) {
    fs::path base = root / versions_folder / version;
    // The program decides, not the folder: a version folder without it is passed over for the next
    // root, and the order of the roots is their priority.
    if (base::exists(base / program)) return base;
  }
  return std::nullopt;
}

VersionLookup find_version_folder(const fs::path& data_dir,
                                  const std::optional<fs::path>& install_dir,
                                  std::string_view versions_folder, std::string_view version,
                                  const fs::path& program) {
  VersionLookup lookup;
  lookup.data_candidate = data_dir / versions_folder / version;
  std::vector<fs::path> roots{data_dir};
  if (install_dir) {
    lookup.install_candidate = *install_dir / versions_folder / version;
    roots.push_back(*install_dir);
  }
  lookup.found = find_version_base(roots, versions_folder, version, program);
  // The flat folder comes last because its path carries no version: whatever version was asked
  // for, the program found there is accepted.
  if (!lookup.found && base::exists(data_dir / versions_folder / program)) {
    lookup.found = data_dir / versions_folder;
  }
  return lookup;
}

Result<std::string> read_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version) {
  // The version becomes part of a path, so it is checked before kind.path, which for PostgreSQL
  // already creates the data folder.
  if (!base::is_plain_version_name(version)) return invalid_version_error(version);
  auto data = app.data_dir();
  if (!data) return data.take_error();
  const fs::path file = kind.path(*data, version);
  if (!base::exists(file)) {
    if (auto written = base::write_file_atomic(file, kind.default_text(version)); !written) {
      return written.take_error();
    }
  }
  return base::read_utf8_text(file);
}

Result<std::string> save_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version, const std::string& content) {
  if (!base::is_plain_version_name(version)) return invalid_version_error(version);
  auto data = app.data_dir();
  if (!data) return data.take_error();
  if (auto written = base::write_file_atomic(kind.path(*data, version), content); !written) {
    return written.take_error();
  }
  return std::string("Lưu cấu hình thành công");
}

uint64_t size_on_disk(const fs::path& file) {
  // A log that does not exist yet gives 0, so exit_cause then reads it from its beginning.
  auto info = base::file_info(file);
  return info ? info->size : 0;
}

std::string exit_cause(const fs::path& log, uint64_t offset, const platform::ExitStatus& status) {
  std::ifstream in(log, std::ios::binary);
  if (in) {
    // The log is appended to across starts; without the skip, an error from an earlier run could
    // be reported as the cause of this one.
    in.seekg(static_cast<std::streamoff>(offset));
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = base::utf8_lossy(written);
    std::string_view first;
    for (std::string_view line : base::split_lines(text, true)) {
      // A marked line wins even after plain ones: "starting" followed by "FATAL: x" answers the
      // second. The unmarked line is only remembered until the whole text has been searched.
      for (std::string_view mark : {"[ERROR]", "FATAL:", "PANIC:"}) {
        if (line.find(mark) != std::string_view::npos) return std::string(line);
      }
      if (first.empty() && line.find_first_not_of(" \t") != std::string_view::npos) first = line;
    }
    if (!first.empty()) return std::string(first);
  }
  if (status.signal != 0) return "tiến trình bị dừng bởi tín hiệu " + std::to_string(status.signal);
  return "tiến trình đã thoát với mã " + std::to_string(status.code);
}

// Each round costs at most about pause plus connect_timeout; 20 rounds of 500 ms and 500 ms end
// after roughly 20 seconds. The child stays the caller's to detach or stop.
StartOutcome watch_start(platform::Child& child, uint16_t port, const StartWatch& watch) {
  for (int attempt = 1; attempt <= watch.attempts; ++attempt) {
    // The pause ends early when the server stops: it will never answer then.
    std::optional<platform::ExitStatus> ended = child.wait(watch.pause);
    if (!ended) {
      if (watch.probing) watch.probing(attempt);
      if (platform::tcp_port_accepts("127.0.0.1", port, watch.connect_timeout)) {
        // An answering port does not prove that this child answered, since another process may
        // hold it, so the child must still be running to count as accepting.
        if (child.running()) return {StartOutcome::Kind::Accepting, attempt, {}};
        ended = child.exit_status();
      } else if (watch.refused) {
        watch.refused(attempt);
      }
    }
    if (ended) return {StartOutcome::Kind::Ended, attempt, *ended};
  }
  // The default outcome is Starting with attempt 0, also when attempts is 0.
  return {};
}

}  // namespace varnoke::db_servers
