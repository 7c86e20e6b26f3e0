// varnoke-hosts-helper: writes Varnoke's marked block of the system hosts
// file for a user who may not write that file. pkexec runs it as the
// administrator (polkit action com.selvarnic219.varnoke.hosts).
//
// It takes no argument. Standard input (at most 1 MiB) holds the block's
// host names as one JSON array of strings, or the object
// {"block": [...], "stored": [...]}, whose second array names the other
// sites the program stored (at most 10,000 names in each array). Where a
// stopped write may have left our block's lines (after a begin marker that
// lost its end marker, or between blank padding and a lone end marker after
// our block), only lines "127.0.0.1 " and one of these names (never
// "localhost") count as our block's; all others stay.
// Every name must pass the program's host-name rule, or nothing is written.
// The file it writes is fixed when it is built (VARNOKE_HOSTS_HELPER_FILE);
// only our block changes, every other line keeps its bytes. Where it writes
// the file in place (a bind-mounted file), it records the write first in a
// folder of root's alone, also fixed at the build
// (VARNOKE_HOSTS_HELPER_RECORD_DIR, made when missing), so that its next run
// puts a stopped write right; when that folder cannot be made or trusted, a
// write in place is refused and a write by rename goes on. It waits at most
// 10 s for the hosts file's lock. It runs no other program.
// Exit code 0 when the block is written; otherwise one line on standard
// error says why (exit codes 126 and 127 stay pkexec's own).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fd_io.h"
#include "vhosts/hosts_block.h"

#ifndef VARNOKE_HOSTS_HELPER_FILE
#error "VARNOKE_HOSTS_HELPER_FILE names the hosts file this build writes"
#endif
#ifndef VARNOKE_HOSTS_HELPER_RECORD_DIR
#error "VARNOKE_HOSTS_HELPER_RECORD_DIR names the folder of this build's records of writes in place"
#endif

namespace {

constexpr size_t kMaxInputBytes = 1024 * 1024;
constexpr size_t kMaxNames = 10000;

enum Exit : int { kWritten = 0, kRefusedInput = 2, kWriteFailed = 3 };

// The names of one array of the input, or the line that says why not.
struct Names {
  std::vector<std::string> names;
  std::string refused;
};

Names names_of(const nlohmann::json& array, const std::string& what) {
  if (!array.is_array()) return {{}, "stdin phải là một mảng JSON các tên miền."};
  if (array.size() > kMaxNames) return {{}, "danh sách có hơn 10000 tên."};
  Names out;
  out.names.reserve(array.size());
  for (size_t i = 0; i < array.size(); ++i) {
    const nlohmann::json& name = array[i];
    if (!name.is_string() || !varnoke::vhosts::is_host_name(name.get_ref<const std::string&>())) {
      return {{},
              what + " thứ " + std::to_string(i + 1) +
                  " không hợp lệ: " + varnoke::vhosts::kHostNameRule};
    }
    out.names.push_back(name.get<std::string>());
  }
  return out;
}

// The folder of the records, made when missing: a folder (not a link) that
// only root may write, or the line that says why not.
std::string records_folder_problem(const std::filesystem::path& folder) {
  namespace base = varnoke::base;
  auto parent = base::open_file(folder.parent_path(), {.folder = true});
  auto made = parent ? base::make_folder_at(parent->get(), folder.filename().string(), 0700)
                     : base::IoStatus(parent.error());
  if (!made && made.error().code != EEXIST) {
    return "không tạo được thư mục " + folder.string() + ": " + made.error().text();
  }
  auto info = base::file_info(folder, base::Links::Keep);
  if (!info) return "không đọc được thư mục " + folder.string() + ": " + info.error().text();
  if (!info->is_folder() || info->owner != ::geteuid() || (info->mode & 022) != 0) {
    return folder.string() + " phải là một thư mục chỉ root được ghi.";
  }
  return {};
}

int fail(int code, const std::string& message) {
  std::string line = "varnoke-hosts-helper: " + message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  (void)varnoke::base::write_all(STDERR_FILENO, line);
  return code;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) return fail(kRefusedInput, "không nhận đối số nào; danh sách tên đọc từ stdin.");
  // The hosts file must stay readable by everyone, whatever mask the caller had.
  ::umask(022);

  auto input = varnoke::base::read_all(STDIN_FILENO, kMaxInputBytes);
  if (!input && input.error().code == EFBIG) {
    return fail(kRefusedInput, "danh sách tên dài quá 1 MiB.");
  }
  if (!input) return fail(kRefusedInput, "không đọc được stdin.");
  const nlohmann::json given = nlohmann::json::parse(*input, nullptr, false);
  if (given.is_discarded()) return fail(kRefusedInput, "stdin phải là một mảng JSON các tên miền.");
  Names block;
  Names stored;
  if (given.is_object()) {
    if (given.size() != 2 || !given.contains("block") || !given.contains("stored") ||
        !given["block"].is_array() || !given["stored"].is_array()) {
      return fail(kRefusedInput,
                  "stdin phải là một mảng JSON các tên miền, hoặc một đối tượng JSON chỉ có hai "
                  "khóa \"block\" và \"stored\", mỗi khóa là một mảng như vậy.");
    }
    block = names_of(given["block"], "tên miền");
    stored = names_of(given["stored"], "tên đã lưu");
  } else {
    block = names_of(given, "tên miền");
  }
  for (const Names* names : {&block, &stored}) {
    if (!names->refused.empty()) return fail(kRefusedInput, names->refused);
  }

  // Without a folder of records that can be trusted, no record is read or
  // kept: a write by rename goes on, one that must go in place is refused.
  varnoke::base::ForeignWrite how;
  if (std::string problem = records_folder_problem(VARNOKE_HOSTS_HELPER_RECORD_DIR);
      problem.empty()) {
    how.record = varnoke::base::hosts_write_record(VARNOKE_HOSTS_HELPER_RECORD_DIR,
                                                   VARNOKE_HOSTS_HELPER_FILE);
  } else {
    how.no_record = std::move(problem);
  }
  if (auto written = varnoke::vhosts::replace_hosts_block(VARNOKE_HOSTS_HELPER_FILE, block.names,
                                                          stored.names, how);
      !written) {
    return fail(kWriteFailed, std::string("không ghi được ") + VARNOKE_HOSTS_HELPER_FILE + ": " +
                                  written.error());
  }
  return kWritten;
}
