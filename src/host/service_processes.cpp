#include "host/service_processes.h"

#include <array>
#include <string_view>

#include "base/version_name.h"
#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/paths.h"
#include "platform/php_env.h"
#include "platform/process.h"

namespace varnoke::host {
namespace {

namespace fs = std::filesystem;

const char* const kInvalidService = "Service không hợp lệ";

struct Service {
  std::string_view id;
  // The server's program names (the unused place empty).
  std::array<const char*, 2> images;
  bool checkable;  // accepted by check_service_status
};

constexpr std::array<Service, 4> kServices{{
    {"apache", {platform::kHttpdProgram, nullptr}, true},
    {"php", {platform::kPhpCgiProgram, nullptr}, false},
    {"mysql", platform::kMysqlServerPrograms, true},
    {"postgresql", {platform::kPostgresProgram, nullptr}, true},
}};

// Exact, case-sensitive match of the whole id.
const Service* find_service(const std::string& id) {
  for (const auto& s : kServices) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace

std::vector<fs::path> own_program_roots(const base::Context& app) {
  std::vector<fs::path> roots;
  if (app.install_dir()) roots.push_back(*app.install_dir());
  if (auto data = app.app_data_dir()) roots.push_back(*data);
  return roots;
}

Result<std::string> stop_service(base::Context& app, const std::string& service_id) {
  const Service* service = find_service(service_id);
  if (service == nullptr) return make_error(kInvalidService);
  auto roots = own_program_roots(app);
  for (const char* image : service->images) {
    if (image == nullptr) continue;
    auto killed = platform::kill_by_image(image, roots);
    if (!killed) return make_error("Không thể dừng tiến trình: " + killed.error());
  }
  return "Đã dừng thành công service " + service_id;
}

Result<std::optional<uint32_t>> check_service_status(base::Context& app,
                                                     const std::string& service_id) {
  const Service* service = find_service(service_id);
  if (service == nullptr || !service->checkable) return make_error(kInvalidService);
  auto roots = own_program_roots(app);
  for (const char* image : service->images) {
    if (image == nullptr) continue;
    auto found = platform::find_by_image(image, roots);
    if (!found) return make_error(found.error());
    if (!found->empty()) return std::optional<uint32_t>(static_cast<uint32_t>(found->front()));
  }
  return std::optional<uint32_t>();
}

Result<std::string> start_php(base::Context& app, const std::string& version, uint16_t port) {
  // php-cgi takes "-b 127.0.0.1:0" for a socket file named so, made in the
  // current folder and open to every user.
  if (port == 0) return make_error("Lỗi start PHP: cổng 0 không hợp lệ");
  auto data = app.data_dir();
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

}  // namespace varnoke::host
