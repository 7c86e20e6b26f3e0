#pragma once

// Facts about the machine and its load, read the Linux way (/proc, statvfs,
// os-release, machine-id).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace varnoke::platform {

// Processor time since boot over all processors, in clock ticks.
struct CpuTimes {
  uint64_t total = 0;
  uint64_t idle = 0;  // idle and waiting for I/O
};
std::optional<CpuTimes> read_cpu_times();

// Physical memory in bytes.
struct MemoryInfo {
  uint64_t total = 0;
  uint64_t available = 0;
};
std::optional<MemoryInfo> read_memory();

// Size and space available to the user of one disk, in bytes.
struct DiskSpace {
  std::filesystem::path mount_point;
  uint64_t total = 0;
  uint64_t available = 0;
};
// The mounted block-device file systems, each device once; the root file
// system alone when there is none (containers).
std::vector<DiskSpace> list_disks();

// NAME and VERSION_ID of /etc/os-release (else /usr/lib/os-release).
struct OsRelease {
  std::optional<std::string> name;
  std::optional<std::string> version;
};
OsRelease read_os_release();

// The brand text of the first processor ("model name" of /proc/cpuinfo).
std::optional<std::string> cpu_brand();

// The machine's raw identifier (/etc/machine-id, else
// /var/lib/dbus/machine-id), without its line end. The error is the system's
// text. Never hand the raw identifier out; it keys local secrets only.
Result<std::string> read_machine_id();

}  // namespace varnoke::platform
