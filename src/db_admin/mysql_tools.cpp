/*
 * Prepares a root login for the MySQL command-line tools while keeping the password off their
 * command line. The stored password and the port become an argument list, an environment with the
 * MySQL variables removed and, when there is a password, a private option file. The login owns
 * that file, and destroying it deletes the file, so it has to stay alive until the tool has read
 * its options.
 */
#include "db_admin/mysql_tools.h"

#include "base/file_io.h"
#include "base/version_name.h"
#include "db_admin/mysql_access.h"
#include "db_servers/installed_versions.h"
#include "platform/paths.h"
#include "platform/remove_tree.h"

namespace fs = std::filesystem;

namespace varnoke::db_admin {

// Only composes the path; whether the tool exists there is left to the caller.
std::optional<fs::path> mysql_tool_path(const fs::path& data_dir, std::string_view version,
                                        std::string_view tool) {
  if (!base::is_plain_version_name(version)) return std::nullopt;
  return data_dir / db_servers::kMysqlVersionsFolder / version / "bin" /
         platform::program_file_name(std::string(tool));
}

Result<PrivateFile> PrivateFile::create(std::string_view prefix, std::string_view suffix,
                                        const fs::path& folder) {
  fs::path dir = folder;
  if (dir.empty()) {
    std::error_code ec;
    dir = fs::temp_directory_path(ec);
    if (ec) return make_error(base::os_error_message(ec));
  }
  auto made = base::make_private_file(dir, prefix, suffix);
  if (!made) return made.take_error();
  PrivateFile file;
  file.path_ = std::move(*made);
  return file;
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has an unspecified value, so it is cleared to make sure that only the new
  // owner deletes the file.
  other.path_.clear();
}

PrivateFile::~PrivateFile() {
  if (!path_.empty()) (void)base::remove_file(path_);
}

Status PrivateFile::write(std::string_view content) {
  // Replaced whole: the file keeps its private bits from the start.
  return base::write_file_atomic(path_, content);
}

Result<PrivateFolder> PrivateFolder::create(std::string_view prefix) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return make_error(base::os_error_message(ec));
  auto made = base::make_private_folder(dir, prefix);
  if (!made) return made.take_error();
  PrivateFolder folder;
  folder.path_ = std::move(*made);
  return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateFolder::~PrivateFolder() {
  // Removes the folder with whatever was put in it; a failure is dropped because a destructor
  // cannot report it.
  if (!path_.empty()) (void)platform::remove_tree(path_);
}

std::string backslash_escaped(std::string_view text, std::string_view escapes) {
  std::string out;
  for (char c : text) {
    // `escapes` is a list of pairs, the character to find and then the one written after the
    // backslash, so its length must be even. With the table in client_option_text a newline is
    // found at index 4 and the letter n at index 5 is written.
    size_t at = 0;
    while (at < escapes.size() && escapes[at] != c) at += 2;
    if (at < escapes.size()) {
      out += '\\';
      out += escapes[at + 1];
    } else {
      out += c;
    }
  }
  return out;
}

// The quotes keep spaces at either end and a # from being trimmed or read as a comment. The
// password a"b\c becomes password="a\"b\\c".
std::string client_option_text(std::string_view password) {
  // The option-file reader's escapes inside a double-quoted value.
  constexpr std::string_view kEscapes = "\\\\\"\"\nn\rr\tt";
  return "[client]\npassword=\"" + backslash_escaped(password, kEscapes) + "\"\n";
}

bool is_presentable_password(std::string_view password) {
  return password.find('\0') == std::string_view::npos;
}

Result<ToolLogin> tool_login_with(std::string_view password, std::vector<std::string> connection) {
  ToolLogin login;
  // The tools read only what we hand them: an option file of the user's
  // (~/.my.cnf, /etc/mysql) would come after ours and its password would win.
  if (password.empty()) login.args.push_back("--no-defaults");
  // With an empty password no option file is written, so an inherited MYSQL_PWD would otherwise be
  // used as the password.
  for (const char* variable : {"MYSQL_PWD", "MYSQL_HOST", "MYSQL_TCP_PORT", "MYSQL_UNIX_PORT"}) {
    login.env.unset(variable);
  }
  if (!password.empty()) {
    if (!is_presentable_password(password)) {
      return make_error("Mật khẩu root chứa ký tự NUL, công cụ MySQL không thể dùng");
    }
    auto file = PrivateFile::create("varnoke-client-", ".cnf");
    if (!file) return file.take_error();
    // On failure the local PrivateFile goes out of scope and takes the half-prepared file with it.
    if (auto written = file->write(client_option_text(password)); !written) {
      return written.take_error();
    }
    // The tools accept --defaults-file and --no-defaults only as the first argument, so the
    // connection arguments are added after this; exactly one of the two is passed.
    login.args.push_back("--defaults-file=" + file->path().string());
    login.option_file.emplace(std::move(*file));
  }
  for (auto& arg : connection) login.args.push_back(std::move(arg));
  login.args.push_back("-u");
  login.args.push_back("root");
  return login;
}

Result<ToolLogin> tool_login(const base::Context& app, std::string_view version) {
  auto password = stored_root_password(app, version);
  if (!password) return password.take_error();
  // No stored password is treated as an empty one. TCP is named outright so that the port decides
  // which server answers, not a local socket.
  return tool_login_with(
      password->value_or(std::string()),
      {"--protocol=TCP", "--host=127.0.0.1", "--port=" + std::to_string(mysql_port(app, version))});
}

}  // namespace varnoke::db_admin
