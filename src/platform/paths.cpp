/*
 * Answers where the user's and the program's files are and which limits paths have, from
 * environment variables, the password database and /proc. The data folder falls back on the home
 * folder, which falls back on the password entry, so each step runs only when the one before gave
 * nothing usable. Variables that name a folder or file count as unset when empty. Nothing is
 * cached, so a changed environment shows at the next call.
 */
#include "platform/paths.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/constants.h"

namespace varnoke::platform {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::chrono::milliseconds> env_milliseconds(const char* name) {
  const std::optional<std::string> set = env(name);
  if (!set) return std::nullopt;
  long long ms = 0;
  auto [end, ec] = std::from_chars(set->data(), set->data() + set->size(), ms);
  // The whole text must be the number: "1500" gives 1500 ms, while "1500ms", " 1500", "0", "-5"
  // and a value too large for long long give nothing.
  if (ec != std::errc() || end != set->data() + set->size() || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

size_t max_path_length() {
  // PATH_MAX counts the terminating NUL, NAME_MAX below does not.
  return PATH_MAX - 1;
}

size_t max_name_length() {
  return NAME_MAX;
}

bool is_absolute_path(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::optional<Account> own_account() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  // The entry's texts point into `buffer`, so they are copied out before it goes.
  return Account{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (auto account = own_account(); account && !account->home.empty()) {
    return std::filesystem::path(account->home);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_data_home() {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return std::filesystem::path(*xdg);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::filesystem::path hosts_file() {
  if (auto custom = env("VARNOKE_HOSTS_FILE"); custom && !custom->empty()) return *custom;
  return kDefaultHostsFile;
}

std::string program_file_name(const std::string& image) {
  return image;
}

}  // namespace varnoke::platform
