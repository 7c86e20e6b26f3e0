#pragma once

// Facts about the machine, read the Linux way (/proc, statvfs, os-release,
// the network interfaces), and the hand-off of a target to the desktop.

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

// The local IPv4 address the system would use to reach the internet: a UDP
// socket connected to a public resolver (no packet is sent). "127.0.0.1" when
// there is no route, "" when the local address cannot be read.
std::string local_ipv4_address();

// The netmask (dotted) of the non-loopback interface holding `address`, else
// of the first non-loopback IPv4 interface; "" when there is none. Loopback
// never counts (127.0.0.1, the address without a route, gives the first
// adapter's netmask).
std::string ipv4_netmask(const std::string& address);

// The first DNS server the system uses; "" when none is configured.
std::string first_dns_server();

// Hands `target` (address, file or folder) to the desktop's opener
// (xdg-open, found through PATH), as one argument, no shell involved; does
// not wait for it. The error is the system's text when it cannot be started.
Status open_with_desktop(const std::string& target);

}  // namespace varnoke::platform
