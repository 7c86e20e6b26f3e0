#pragma once

// Running a version's MySQL client tools (mysql, mysqldump) as root against
// our server of that version. The password never stands on a command line:
// when one is stored it reaches the tool through a private option file
// (mkstemp, 0600) named by the tool's first argument and removed as soon as
// the run is over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "platform/process.h"

namespace varnoke::db_admin {

// <data>/binaries/mysql-win/<version>/bin/<tool>; nothing for a version that
// is not one plain folder name. Whether the file exists is not checked.
std::optional<std::filesystem::path> mysql_tool_path(const std::filesystem::path& data_dir,
                                                     std::string_view version,
                                                     std::string_view tool);

// A file that exists only as long as this object: made with mkstemp (0600)
// in the temporary folder, removed on destruction.
class PrivateFile {
 public:
  // A new empty file whose name is `prefix`, six random characters and
  // `suffix`, in `folder` (the system's temporary folder when empty).
  static Result<PrivateFile> create(std::string_view prefix, std::string_view suffix,
                                    const std::filesystem::path& folder = {});
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&&) = delete;
  PrivateFile(const PrivateFile&) = delete;
  ~PrivateFile();

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` as the whole file.
  Status write(std::string_view content);

 private:
  PrivateFile() = default;
  std::filesystem::path path_;
};

// A folder that exists only as long as this object: made with mkdtemp
// (0700) in the system's temporary folder, removed with everything in it on
// destruction.
class PrivateFolder {
 public:
  static Result<PrivateFolder> create(std::string_view prefix);
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  PrivateFolder() = default;
  std::filesystem::path path_;
};

// `text` with a backslash before each character that `escapes` lists, as
// pairs of the character and the letter that stands for it after the
// backslash ("\\\\" for a backslash itself).
std::string backslash_escaped(std::string_view text, std::string_view escapes);

// The client option file that hands a tool the password.
std::string client_option_text(std::string_view password);

// Whether a password can reach the client tools through an option file
// (everything but NUL can).
bool is_presentable_password(std::string_view password);

// What a tool run starts with: the option file (when a password is stored)
// named by --defaults-file, else --no-defaults, so that no option file of the
// user's or the system's is read; then the connection and the user, in that
// order. The option file lives as long as this object.
// `env` removes the variables the client would take a password or a
// server from.
struct ToolLogin {
  std::optional<PrivateFile> option_file;
  std::vector<std::string> args;
  platform::Environment env;
};

// The login of root to the version's server on 127.0.0.1 over TCP (the port
// of our running server, see mysql_port). The error is the store's, or the
// option file's with the system's text.
Result<ToolLogin> tool_login(const base::Context& app, std::string_view version);

// The same with a known password and connection arguments of the caller's.
Result<ToolLogin> tool_login_with(std::string_view password, std::vector<std::string> connection);

}  // namespace varnoke::db_admin
