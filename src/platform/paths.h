#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnoke::platform {

// The per-user data home: $XDG_DATA_HOME when it is an absolute path,
// otherwise $HOME/.local/share (the password database's home when HOME is
// unset). Nothing when no home can be found.
std::optional<std::filesystem::path> user_data_home();

// The running user's entry in the password database: the home folder and
// the login shell (empty where the entry has none). Nothing when the
// database has no entry for the user.
struct Account {
  std::string home;
  std::string shell;
};
std::optional<Account> own_account();

// The user's home folder ($HOME, else the password database's entry).
std::optional<std::filesystem::path> home_dir();

// The folder of the running executable (realpath of /proc/self/exe).
std::optional<std::filesystem::path> executable_dir();

// The running executable itself, resolved once at the call (an update that
// replaces the file later does not change the answer of an earlier call).
std::optional<std::filesystem::path> executable_path();

// The hosts file the program maintains: $VARNOKE_HOSTS_FILE or /etc/hosts.
std::filesystem::path hosts_file();

// A program's file name as it is on disk ("httpd", not "httpd.exe").
std::string program_file_name(const std::string& image);

// The longest path (in bytes, without the terminating NUL) and the longest
// single file name the system accepts.
size_t max_path_length();
size_t max_name_length();

// Whether `path` is absolute in this system's form.
bool is_absolute_path(std::string_view path);

// The value of an environment variable, nothing when unset.
std::optional<std::string> env(const char* name);
// An environment variable that holds a whole positive number of
// milliseconds (the tests' shorter waits); nothing when unset or otherwise.
std::optional<std::chrono::milliseconds> env_milliseconds(const char* name);

}  // namespace varnoke::platform
