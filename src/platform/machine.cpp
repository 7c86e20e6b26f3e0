/*
 * Gathers machine facts by parsing small system text files, with statvfs supplying the disk sizes.
 * The public readers are independent and keep no state between calls: each opens its source
 * afresh, picks out the fields it wants and cleans them with the helpers at the top. Missing data
 * shows as an empty optional, a fallback or, for the machine id, an error.
 */
#include "platform/machine.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "base/file_read.h"
#include "base/unique_fd.h"
#include "platform/constants.h"

namespace varnoke::platform {
namespace {

std::string trim(std::string_view text) {
  const char* space = " \t\r\n";
  auto start = text.find_first_not_of(space);
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(space);
  return std::string(text.substr(start, end - start + 1));
}

// A value of an os-release file: quoted or not, with \-escapes inside quotes.
std::string os_release_value(std::string_view raw) {
  std::string value = trim(raw);
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    char quote = value.front();
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      // Only double quotes have escapes: "a\"b" gives a"b. The bound keeps a backslash right
      // before the closing quote as it is, so the quote is never copied.
      if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return value;
}

// Mount points in /proc/self/mountinfo escape blanks and the like as \ooo.
std::string unescape_mount_path(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A blank arrives as \040: 0 * 64 + 4 * 8 + 0 = 32. A backslash without three octal digits
    // after it is copied unchanged.
    if (text[i] == '\\' && i + 3 < text.size()) {
      auto digits = text.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<DiskSpace> disk_space(const std::filesystem::path& mount_point) {
  struct statvfs st {};
  if (::statvfs(mount_point.c_str(), &st) != 0) return std::nullopt;
  DiskSpace d;
  d.mount_point = mount_point;
  // Block counts are in units of f_frsize; widening first keeps the product from overflowing where
  // the count type is 32 bits. f_bavail leaves out the blocks reserved for root.
  d.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  d.available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return d;
}

}  // namespace

std::optional<CpuTimes> read_cpu_times() {
  std::ifstream in(kProcStat);
  std::string label;
  // The first line sums all processors; the lines of single ones are labelled cpu0, cpu1 and so
  // on.
  if (!(in >> label) || label != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal (guest time is inside user)
  uint64_t v[8] = {};
  for (auto& x : v) {
    if (!(in >> x)) return std::nullopt;
  }
  CpuTimes t;
  for (auto x : v) t.total += x;
  t.idle = v[3] + v[4];
  return t;
}

std::optional<MemoryInfo> read_memory() {
  std::ifstream in(kProcMeminfo);
  std::string key;
  uint64_t value = 0;
  std::string unit;
  std::optional<uint64_t> total, available;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    if (!(words >> key >> value)) continue;
    // The file counts in kB, so 2048 becomes 2097152 bytes.
    if (key == "MemTotal:") total = value * 1024;
    if (key == "MemAvailable:") available = value * 1024;
  }
  // The total is required, but a missing MemAvailable line is answered as 0 available.
  if (!total) return std::nullopt;
  return MemoryInfo{*total, available.value_or(0)};
}

std::vector<DiskSpace> list_disks() {
  std::vector<DiskSpace> disks;
  std::set<std::string> devices;
  std::ifstream in(kProcMountInfo);
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream words(line);
    std::string id, parent, device, root, mount_point, word, type, source;
    if (!(words >> id >> parent >> device >> root >> mount_point)) continue;
    // The number of optional fields varies, so the "-" is the only way to find the type. A line
    // that ends without one fails the next read and is skipped.
    while (words >> word && word != "-") {
    }
    if (!(words >> type >> source)) continue;
    if (source.rfind("/dev/", 0) != 0) continue;   // block devices only
    // The major:minor number is the key, so a bind mount of a listed device adds nothing; the
    // first mount in the file stands for it.
    if (!devices.insert(device).second) continue;  // each device once
    if (auto d = disk_space(unescape_mount_path(mount_point))) disks.push_back(*d);
  }
  if (disks.empty()) {
    if (auto d = disk_space("/")) disks.push_back(*d);
  }
  return disks;
}

OsRelease read_os_release() {
  OsRelease out;
  for (const char* file : {kOsReleaseFile, kOsReleaseFallback}) {
    auto bytes = base::read_file_bytes(file);
    if (!bytes || !*bytes) continue;
    std::istringstream in(**bytes);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = trim(std::string_view(line).substr(0, eq));
      std::string value = os_release_value(std::string_view(line).substr(eq + 1));
      // An empty value leaves the field unset, or as an earlier line set it; otherwise the last
      // line with the same key wins.
      if (value.empty()) continue;
      if (key == "NAME") out.name = value;
      if (key == "VERSION_ID") out.version = value;
    }
    // The first file that can be read settles the answer, even when it lacks a key; the two are
    // never mixed.
    break;
  }
  return out;
}

std::optional<std::string> cpu_brand() {
  std::ifstream in(kProcCpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The file repeats this key for each processor, and the first match ends the search.
    if (trim(std::string_view(line).substr(0, colon)) == "model name") {
      return trim(std::string_view(line).substr(colon + 1));
    }
  }
  return std::nullopt;
}

Result<std::string> read_machine_id() {
  int first_error = 0;
  for (const char* file : {kMachineIdFile, kMachineIdFallback}) {
    base::UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) {
      // The first file's error is kept, so a missing fallback does not hide why the main one
      // failed.
      if (first_error == 0) first_error = errno;
      continue;
    }
    char buffer[256];
    ssize_t n;
    do {
      n = ::read(fd.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      if (first_error == 0) first_error = errno;
      continue;
    }
    std::string id = trim(std::string_view(buffer, static_cast<size_t>(n)));
    if (!id.empty()) return id;
    // A file that is empty or blank counts as a failure too, so first_error is set whenever the
    // loop runs out.
    if (first_error == 0) first_error = ENODATA;
  }
  return make_error(base::os_error_message(first_error));
}

}  // namespace varnoke::platform
