/*
 * Looks a service id up in a fixed table and kills or finds the processes of its programs. Both
 * commands resolve the id first, then collect the application's own folders, and pass these with
 * each program name so that the platform layer can limit the match to them.
 */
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

// MySQL brings a ready pair of names from the platform constants; the other rows pad with nullptr,
// which both loops skip.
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

// A folder that is not known is left out, so the list holds two, one or no entries.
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
    // A failure ends the loop at once: processes of an earlier name may already be gone, and later
    // names are not tried.
    if (!killed) return make_error("Không thể dừng tiến trình: " + killed.error());
  }
  return "Đã dừng thành công service " + service_id;
}

Result<std::optional<uint32_t>> check_service_status(base::Context& app,
                                                     const std::string& service_id) {
  const Service* service = find_service(service_id);
  // A known id that is not checkable gets the same answer as an unknown one.
  if (service == nullptr || !service->checkable) return make_error(kInvalidService);
  auto roots = own_program_roots(app);
  for (const char* image : service->images) {
    if (image == nullptr) continue;
    auto found = platform::find_by_image(image, roots);
    if (!found) return found.take_error();
    // The first program name with a match decides, and later names are not looked up.
    if (!found->empty()) return std::optional<uint32_t>(static_cast<uint32_t>(found->front()));
  }
  // An empty optional is a success meaning "not running", distinct from the errors above.
  return std::optional<uint32_t>();
}

}  // namespace varnoke::host
