// varnoke-hosts-helper: writes Varnoke's marked block of the system hosts
// file for a user who may not write that file. pkexec runs it as the
// administrator (polkit action com.selvarnic219.varnoke.hosts).
//
// It takes no argument. Standard input holds the block's host names as one
// JSON array of strings (at most 1 MiB and 10,000 names); every name must
// pass the program's host-name rule, or nothing is written. The file it
// writes is fixed when it is built (VARNOKE_HOSTS_HELPER_FILE); only our
// block changes, every other line keeps its bytes. It runs no other program.
// Exit code 0 when the block is written; otherwise one line on standard
// error says why (exit codes 126 and 127 stay pkexec's own).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fd_io.h"
#include "vhosts/hosts_block.h"

#ifndef VARNOKE_HOSTS_HELPER_FILE
#error "VARNOKE_HOSTS_HELPER_FILE names the hosts file this build writes"
#endif

namespace {

constexpr size_t kMaxInputBytes = 1024 * 1024;
constexpr size_t kMaxNames = 10000;

enum Exit : int { kWritten = 0, kRefusedInput = 2, kWriteFailed = 3 };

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
  const nlohmann::json names = nlohmann::json::parse(*input, nullptr, false);
  if (names.is_discarded() || !names.is_array()) {
    return fail(kRefusedInput, "stdin phải là một mảng JSON các tên miền.");
  }
  if (names.size() > kMaxNames) {
    return fail(kRefusedInput, "danh sách có hơn 10000 tên.");
  }
  std::vector<std::string> hostnames;
  hostnames.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const nlohmann::json& name = names[i];
    if (!name.is_string() || !varnoke::vhosts::is_host_name(name.get_ref<const std::string&>())) {
      return fail(kRefusedInput, "tên miền thứ " + std::to_string(i + 1) +
                                     " không hợp lệ: " + varnoke::vhosts::kHostNameRule);
    }
    hostnames.push_back(name.get<std::string>());
  }

  if (auto written = varnoke::vhosts::replace_hosts_block(VARNOKE_HOSTS_HELPER_FILE, hostnames);
      !written) {
    return fail(kWriteFailed, std::string("không ghi được ") + VARNOKE_HOSTS_HELPER_FILE + ": " +
                                  written.error());
  }
  return kWritten;
}
