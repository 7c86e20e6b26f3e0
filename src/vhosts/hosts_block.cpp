#include "vhosts/hosts_block.h"

#include "base/text.h"

namespace varnoke::vhosts {
namespace {

// The line without a carriage return that ends it.
std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_begin(std::string_view line) {
  return without_cr(line) == kHostsBlockBegin;
}
bool is_end(std::string_view line) {
  return without_cr(line) == kHostsBlockEnd;
}

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A part of an IPv4 address as the C library reads one: decimal, octal or
// "0x" hexadecimal.
bool is_number_part(std::string_view part) {
  if (is_digits(part)) return true;
  if (part.size() < 2 || part[0] != '0' || (part[1] != 'x' && part[1] != 'X')) return false;
  for (char c : part.substr(2)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

bool is_host_name(std::string_view hostname) {
  if (hostname.empty() || hostname.size() > kMaxHostNameLength) return false;
  for (char c : hostname) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!allowed) return false;
  }
  size_t labels = 0;
  bool all_numbers = true;
  std::string_view last;
  for (size_t at = 0; at <= hostname.size();) {
    size_t end = hostname.find('.', at);
    if (end == std::string_view::npos) end = hostname.size();
    const std::string_view label = hostname.substr(at, end - at);
    if (label.size() > kMaxHostLabelLength) return false;
    if (!label.empty()) last = label;
    all_numbers = all_numbers && is_number_part(label);
    ++labels;
    at = end + 1;
  }
  if (is_digits(last)) return false;
  return !(all_numbers && labels <= 4);
}

std::string rewrite_hosts_block(std::string_view text, const std::vector<std::string>& hostnames) {
  const std::vector<std::string_view> lines = base::split_lines(text);
  std::string out;
  out.reserve(text.size() + 64 + hostnames.size() * 32);
  // For each line, the index of the first marker line (begin or end) after
  // it, or the count when there is none.
  std::vector<size_t> next_marker(lines.size() + 1, lines.size());
  for (size_t k = lines.size(); k-- > 1;) {
    next_marker[k - 1] = is_begin(lines[k]) || is_end(lines[k]) ? k : next_marker[k];
  }
  size_t i = 0;
  while (i < lines.size()) {
    if (is_begin(lines[i])) {
      const size_t next = next_marker[i];
      // A block closed by the next marker goes whole; a begin marker followed
      // by another begin marker (or by none) loses only itself, and the lines
      // after it stay: they were never inside one of our blocks.
      i = next < lines.size() && is_end(lines[next]) ? next + 1 : i + 1;
      continue;
    }
    if (!is_end(lines[i])) {
      out += lines[i];
      out += '\n';
    }
    ++i;
  }
  out += kHostsBlockBegin;
  out += '\n';
  for (const std::string& hostname : hostnames) {
    out += "127.0.0.1 ";
    out += hostname;
    out += '\n';
  }
  out += kHostsBlockEnd;
  out += '\n';
  return out;
}

Result<base::FileLock> lock_hosts_file(const std::filesystem::path& hosts) {
  auto lock = base::lock_existing(hosts);
  if (lock || base::entry_exists(hosts)) return lock;
  // No file yet: its folder stands in until a write creates it.
  std::filesystem::path folder = hosts.parent_path();
  if (folder.empty()) folder = ".";
  return base::lock_existing(folder);
}

Status replace_hosts_block(const std::filesystem::path& hosts,
                           const std::vector<std::string>& hostnames) {
  auto lock = lock_hosts_file(hosts);
  if (!lock) return make_error(lock.error());
  auto old = base::read_file_bytes(hosts);
  if (!old) return make_error(old.error());
  return base::write_foreign_file(hosts, rewrite_hosts_block(old->value_or(""), hostnames));
}

}  // namespace varnoke::vhosts
