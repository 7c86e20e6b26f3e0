#include "php/php_cgi.h"

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/version_name.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/php_env.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace varnoke::php {

Result<std::string> start_php(base::Context& app, const std::string& version, uint16_t port) {
  // php-cgi takes "-b 127.0.0.1:0" for a socket file named so, made in the
  // current folder and open to every user.
  if (port == 0) return make_error("Lỗi start PHP: cổng 0 không hợp lệ");
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  fs::path version_dir = platform::layout::php_version_dir(*data, version);
  fs::path program = version_dir / platform::program_file_name(platform::kPhpCgiProgram);
  std::error_code ec;
  // A version that is no plain folder name names no installed version; the
  // disk is not looked at for it.
  if (!base::is_plain_version_name(version) || !fs::exists(program, ec)) {
    return make_error("Không tìm thấy PHP chạy tại: " + program.string());
  }
  platform::Command command{program.string(), {"-b", "127.0.0.1:" + std::to_string(port)}};
  platform::confine_php(command.env, version_dir / "etc");
  auto pid = platform::spawn_detached(std::move(command));
  if (!pid) return make_error("Lỗi start PHP: " + pid.error());
  return "PID: " + std::to_string(*pid);
}

bool repair_extension_dir(const fs::path& php_dir) {
  const fs::path ini = php_dir / "etc" / "php.ini";
  auto read = base::read_file_bytes(ini);
  if (!read || !read->has_value() || !base::is_valid_utf8(**read)) return false;
  const std::string& text = **read;
  static const base::Regex kBareExtensionDir =
      base::Regex::fixed(R"re((?m)^(\s*extension_dir\s*=\s*)"?ext"?\s*$)re");
  auto match = kBareExtensionDir.find(text);
  if (!match) return false;
  std::string repaired = text.substr(0, match->whole.begin);
  repaired += "extension_dir = \"" + base::forward_slashes((php_dir / "ext").string()) + "\"";
  repaired += text.substr(match->whole.end);
  return base::write_file_atomic(ini, repaired).ok();
}

}  // namespace varnoke::php
