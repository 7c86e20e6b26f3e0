/*
 * Collects facts about the machine through the platform layer and turns them into JSON, and hands
 * targets to the desktop. Load figures are computed from raw counters on each call; the processor
 * figure also depends on counters kept from the call before, which all callers share. What cannot
 * be read falls back to a default in the statistics and system facts, while the machine identifier
 * and the desktop hand-off report an error.
 */
#include "host/host_info.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "manifest/identity.h"
#include "platform/desktop.h"
#include "platform/machine.h"
#include "platform/network.h"

namespace varnoke::host {
namespace {

// The application's key for its machine identifier. Not a secret: it only
// keeps the identifier specific to this program.
const std::string& machine_id_key() {
  // Changing this text changes the identifier of every machine.
  static const std::string key = std::string(manifest::kIdentifier) + "/machine-id";
  return key;
}

// The processor load since the previous call. The first call measures over a
// short interval of its own.
float cpu_load_since_last_call() {
  // The mutex guards the two statics below and stays held during the first call's 100 ms sleep, so
  // callers arriving then wait. Because the baseline is shared, each caller measures since the
  // last call by anyone.
  static std::mutex mutex;
  static std::optional<platform::CpuTimes> previous;
  static float last = 0;
  std::lock_guard lock(mutex);
  auto now = platform::read_cpu_times();
  if (!now) return last;
  if (!previous) {
    previous = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = platform::read_cpu_times();
    if (!now) return last;
  }
  // Counters that stand still or run backwards are skipped, which also keeps the unsigned
  // subtractions from wrapping. Example: total up by 200 and idle up by 150 gives 50 / 200, a load
  // of 25 percent.
  if (now->total > previous->total && now->idle >= previous->idle) {
    uint64_t total = now->total - previous->total;
    uint64_t idle = now->idle - previous->idle;
    float load =
        total > idle ? static_cast<float>(total - idle) / static_cast<float>(total) * 100.0f : 0.0f;
    last = std::fmin(std::fmax(load, 0.0f), 100.0f);
  }
  // Equal counters (two calls within one clock tick) keep the last value.
  previous = now;
  return last;
}

float percent_used(uint64_t total, uint64_t available) {
  if (total == 0) return 0;
  // More available than total counts as nothing used instead of wrapping to a huge number.
  uint64_t used = total > available ? total - available : 0;
  return static_cast<float>(used) / static_cast<float>(total) * 100.0f;
}

}  // namespace

// Casting 12.3f straight to double would write 12.300000190734863, so the value goes through text
// and back.
Json f32_json(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  // The shortest text that reads back as this float; as a double it is then
  // written in the same shortest form.
  char text[32];
  // The shortest form of a float is far below 32 characters, which leaves room for the terminator
  // that strtod needs.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return Json(static_cast<double>(value));
  *end = '\0';
  return Json(std::strtod(text, nullptr));
}

Json to_json(const SystemStats& stats) {
  Json out = Json::object();
  out["cpu_usage"] = f32_json(stats.cpu_usage);
  out["ram_usage"] = f32_json(stats.ram_usage);
  out["disk_usage"] = f32_json(stats.disk_usage);
  return out;
}

Json to_json(const SystemInfo& info) {
  Json out = Json::object();
  out["os_name"] = info.os_name;
  out["os_version"] = info.os_version;
  out["cpu_name"] = info.cpu_name;
  out["total_ram_gb"] = info.total_ram_gb;
  return out;
}

Json to_json(const NetworkDetails& details) {
  Json out = Json::object();
  out["dns"] = details.dns;
  out["local_ip"] = details.local_ip;
  out["subnet"] = details.subnet;
  return out;
}

SystemStats get_system_stats() {
  SystemStats stats;
  stats.cpu_usage = cpu_load_since_last_call();
  if (auto memory = platform::read_memory()) {
    stats.ram_usage = percent_used(memory->total, memory->available);
  }
  // Sizes are summed before dividing, so large disks weigh more: a full 100 GiB disk beside an
  // empty 900 GiB one gives 10 percent, not 50.
  uint64_t total = 0, available = 0;
  for (const auto& disk : platform::list_disks()) {
    total += disk.total;
    available += disk.available;
  }
  stats.disk_usage = percent_used(total, available);
  return stats;
}

SystemInfo get_system_info() {
  SystemInfo info;
  auto release = platform::read_os_release();
  info.os_name = release.name.value_or("Unknown OS");
  info.os_version = release.version.value_or("Unknown Version");
  info.cpu_name = platform::cpu_brand().value_or("Unknown CPU");
  // The shift divides by 2^30; the field stays 0 when memory cannot be read.
  if (auto memory = platform::read_memory()) info.total_ram_gb = memory->total >> 30;
  return info;
}

NetworkDetails get_network_details() {
  NetworkDetails details;
  details.local_ip = platform::local_ipv4_address();
  // The mask is looked up by the address, so local_ip must be filled first.
  details.subnet = platform::ipv4_netmask(details.local_ip);
  details.dns = platform::first_dns_server();
  return details;
}

// Equal input gives equal output, so the identifier is stable as long as the raw one and the key
// are.
std::string app_machine_id(std::string_view raw_machine_id) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string& key = machine_id_key();
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(raw_machine_id.data()), raw_machine_id.size(), digest,
       &length);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // SHA-256 yields 32 bytes, of which the first 16 are written. Dashes before bytes 4, 6, 8 and 10
  // make the groups 8-4-4-4-12.
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0f];
  }
  return out;
}

Result<std::string> get_machine_id() {
  auto raw = platform::read_machine_id();
  if (!raw) return make_error("Lỗi lấy Machine ID: " + raw.error());
  return app_machine_id(*raw);
}

Status open_in_os(const std::string& target) {
  // An argument cannot hold NUL: the opener would get a shorter target.
  if (target.find('\0') != std::string::npos) {
    return make_error("Lỗi mở trên Windows: đường dẫn chứa ký tự NUL");
  }
  auto opened = platform::open_with_desktop(target);
  if (!opened) return make_error("Lỗi mở trên Windows: " + opened.error());
  return unit;
}

}  // namespace varnoke::host
