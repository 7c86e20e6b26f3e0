#include "platform/hosts_helper.h"

#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/text.h"
#include "platform/constants.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace varnoke::platform {
namespace {

// The first line of a program's error output that says something.
std::string first_line(const std::string& text) {
  for (std::string_view line : base::split_lines(text, true)) {
    if (line.find_first_not_of(" \t") != std::string_view::npos) return std::string(line);
  }
  return {};
}

std::string setup_hint(const char* what = "nó") {
  return std::string("Chạy \"") + kHostsHelperSetup +
         "\" một lần trong thư mục mã nguồn Varnoke (xem README) để cài " + what + ".";
}

// How a helper installed by an earlier version, which reads the plain array
// of names alone, refuses the object input (and writes nothing): its exit
// code for refused input and its line.
constexpr int kHelperRefusedInput = 2;
constexpr const char* kOlderHelperRefusal =
    "varnoke-hosts-helper: stdin phải là một mảng JSON các tên miền.";

}  // namespace

std::optional<fs::path> hosts_helper() {
  if (auto helper = env("VARNOKE_HOSTS_HELPER"); helper && !helper->empty())
    return fs::path(*helper);
  if (auto custom = env("VARNOKE_HOSTS_FILE");
      custom && !custom->empty() && fs::path(*custom).lexically_normal() != kDefaultHostsFile) {
    return std::nullopt;
  }
  return fs::path(kHostsHelperProgram);
}

bool may_write_file(const fs::path& path) {
  if (::access(path.c_str(), W_OK) == 0) return true;
  if (errno != ENOENT || base::entry_exists(path)) return false;
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path elevation_program() {
  if (auto program = env("VARNOKE_ELEVATION_PROGRAM"); program && !program->empty()) {
    return fs::path(*program);
  }
  return fs::path(kElevationProgram);
}

Status run_hosts_helper(const fs::path& helper, const std::vector<std::string>& hostnames,
                        const std::vector<std::string>& stored,
                        const std::function<bool()>& give_up) {
  if (!base::exists(helper)) {
    return make_error("chưa cài chương trình ghi file hosts với quyền quản trị (" +
                      helper.string() + "). " + setup_hint());
  }
  const fs::path elevation = elevation_program();
  if (::access(elevation.c_str(), X_OK) != 0) {
    return make_error("không có " + elevation.string() + " để xin quyền quản trị. " + setup_hint());
  }
  Command command;
  command.program = elevation.string();
  command.args = {helper.string()};
  // A group of its own, so that ending it ends its password prompt too.
  command.new_session = true;
  RunOptions options;
  // The plain array when it says everything, as every helper reads it.
  const bool as_object = !stored.empty();
  options.input = as_object ? nlohmann::json{{"block", hostnames}, {"stored", stored}}.dump()
                            : nlohmann::json(hostnames).dump();
  options.stop = give_up;
  auto ran = run(std::move(command), options);
  if (!ran) return make_error("không chạy được " + elevation.string() + ": " + ran.error());
  const Completed& done = *ran;
  // Written, even when the helper ended just as the wait was given up.
  if (done.status.success()) return unit;
  if (done.stopped) {
    return make_error(
        "Varnoke đang đóng nên đã dừng việc xin quyền quản trị; file hosts chưa được sửa.");
  }
  const std::string said = first_line(done.err);
  if (done.status.signal != 0) {
    return make_error(elevation.string() + " dừng do tín hiệu " +
                      std::to_string(done.status.signal) + ".");
  }
  if (done.status.code == kElevationDismissed) {
    return make_error(
        "hộp thoại xác thực quản trị viên đã bị đóng. Bấm Lưu lần nữa và nhập mật khẩu quản trị "
        "viên để sửa file hosts.");
  }
  if (done.status.code == kElevationRefused) {
    return make_error(
        "không được cấp quyền quản trị để sửa file hosts" +
        (said.empty() ? std::string() : " (" + said + ")") +
        ". Cần mật khẩu của một quản trị viên trong hộp thoại xác thực của máy (một polkit "
        "agent của desktop phải đang chạy).");
  }
  // The helper of this version reads the object, and whatever it is sent
  // parses: this refusal is an older helper's.
  if (as_object && done.status.code == kHelperRefusedInput && said == kOlderHelperRefusal) {
    return make_error("chương trình ghi file hosts với quyền quản trị đã cài (" + helper.string() +
                      ") cũ hơn bản Varnoke này nên không đọc được danh sách tên Varnoke gửi; "
                      "file hosts chưa được sửa. " +
                      setup_hint("bản mới"));
  }
  if (!said.empty()) return make_error(said);
  return make_error("chương trình ghi file hosts kết thúc với mã " +
                    std::to_string(done.status.code) + ".");
}

}  // namespace varnoke::platform
