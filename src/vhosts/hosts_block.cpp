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

}  // namespace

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

}  // namespace varnoke::vhosts
