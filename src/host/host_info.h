#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

// Facts about the host for the page and the remote-control relay, and the
// hand-off of a target to the desktop.
namespace varnoke::host {

// Live load in percent (0 to 100).
struct SystemStats {
  float cpu_usage = 0;   // over the time since the previous call
  float ram_usage = 0;   // physical memory in use
  float disk_usage = 0;  // space in use over all disks together
};
Json to_json(const SystemStats& stats);

struct SystemInfo {
  std::string os_name;
  std::string os_version;
  std::string cpu_name;
  uint64_t total_ram_gb = 0;  // whole GiB, rounded down
};
Json to_json(const SystemInfo& info);

struct NetworkDetails {
  std::string local_ip;
  std::string subnet;
  std::string dns;
};
Json to_json(const NetworkDetails& details);  // keys in alphabetical order

SystemStats get_system_stats();
SystemInfo get_system_info();
NetworkDetails get_network_details();

// This program's identifier of the machine: a keyed hash of the machine's own
// identifier, written like a GUID (8-4-4-4-12 lowercase hex). The raw
// identifier is never handed out.
Result<std::string> get_machine_id();

// Opens an address, file or folder with the desktop's program for it; does
// not wait and does not learn whether it opened.
Status open_in_os(const std::string& target);

// A single-precision value as the JSON number of its shortest decimal form
// (12.3f is written 12.3); null when it is not finite.
Json f32_json(float value);

// The keyed hash of a raw machine identifier, formatted as get_machine_id answers.
std::string app_machine_id(std::string_view raw_machine_id);

}  // namespace varnoke::host
