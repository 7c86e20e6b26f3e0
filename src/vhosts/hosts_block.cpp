#include "vhosts/hosts_block.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/fd_io.h"
#include "base/file_read.h"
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

bool is_host_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool is_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One part of a host name between dots: not empty, not longer than the
// resolver takes, not beginning or ending with a hyphen, and with at least
// one letter or digit ("_" and "-" alone name nothing).
bool is_plain_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxHostLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (is_alphanumeric(c)) return true;
  }
  return false;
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

constexpr std::string_view kBlockLinePrefix = "127.0.0.1 ";

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "localhost" in any case of its letters.
bool is_localhost(std::string_view name) {
  constexpr std::string_view localhost = "localhost";
  if (name.size() != localhost.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != localhost[i]) return false;
  }
  return true;
}

// The names whose lines, where a stopped write may have left our block's
// lines behind, are taken for ours: the names the program stored, never
// "localhost" (the machine's own name, whatever the list holds).
class OurNames {
 public:
  OurNames(const std::vector<std::string>& hostnames, const std::vector<std::string>& stored) {
    names_.reserve(hostnames.size() + stored.size());
    for (const std::vector<std::string>* list : {&hostnames, &stored}) {
      for (const std::string& name : *list) {
        if (!is_localhost(name)) names_.emplace_back(name);
      }
    }
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
  }

  // "127.0.0.1 " and one of the names.
  bool has_line(std::string_view line) const {
    return starts_with(line, kBlockLinePrefix) &&
           std::binary_search(names_.begin(), names_.end(), line.substr(kBlockLinePrefix.size()));
  }

  // The start of such a line, up to where a write was stopped.
  bool has_line_start(std::string_view head) const {
    if (names_.empty()) return false;
    if (head.size() <= kBlockLinePrefix.size()) return starts_with(kBlockLinePrefix, head);
    if (!starts_with(head, kBlockLinePrefix)) return false;
    const std::string_view name = head.substr(kBlockLinePrefix.size());
    const auto next = std::lower_bound(names_.begin(), names_.end(), name);
    return next != names_.end() && starts_with(*next, name);
  }

  // The end of such a line, from where a write was stopped (the bytes before
  // it belong to the text written over it).
  bool has_line_end(std::string_view tail) const {
    for (const std::string_view name : names_) {
      if (tail.size() <= name.size()) {
        if (ends_with(name, tail)) return true;
      } else if (ends_with(tail, name) &&
                 ends_with(kBlockLinePrefix, tail.substr(0, tail.size() - name.size()))) {
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<std::string_view> names_;
};

// The last line a stopped write leaves after our begin marker: the start of
// one of our lines (or of our end marker) up to the stop, then, when it ran
// into the older block's end marker, the rest of that marker from the same
// byte on. With the file's line feed alone after it, the start of one of our
// lines that holds part of a name reads as a whole line, and is the user's:
// only a piece of our end marker or of the address, which map no name, is
// then taken for what the write left.
bool is_cut_block_line(std::string_view line, bool line_fed, const OurNames& ours) {
  const std::string_view end_marker = kHostsBlockEnd;
  const size_t first = line.size() > end_marker.size() ? line.size() - end_marker.size() : 0;
  for (size_t at = first; at <= line.size(); ++at) {
    const std::string_view head = line.substr(0, at);
    const std::string_view rest = line.substr(at);
    if (!ends_with(end_marker, rest)) continue;
    if (starts_with(end_marker, head)) return true;
    const bool may_be_whole = line_fed && rest.empty() && head.size() > kBlockLinePrefix.size();
    if (!may_be_whole && ours.has_line_start(head)) return true;
  }
  return false;
}

// A begin marker cut by a stopped write: long enough that no line of the
// user's is taken for one.
bool is_cut_begin_marker(std::string_view line) {
  return line.size() >= 6 && starts_with(kHostsBlockBegin, line);
}

// Whether the lines from `from` to the end are what an in-place write of a
// text shorter than the old one leaves behind our block when it is stopped
// before the file is cut to length: the empty lines it pads with, then,
// when it stopped part-way through those, the rest of the older text, which
// is the end of our older block: part of its end marker alone, or the end
// of one of its lines, its other lines and its end marker. Only lines of the
// names the program stored count as that block's; any other line is the
// user's.
bool left_by_stopped_write(const std::vector<std::string_view>& lines, size_t from,
                           const OurNames& ours) {
  const size_t count = lines.size();
  if (from >= count) return false;
  size_t k = from;
  while (k < count && lines[k].empty()) ++k;
  if (k == count) return true;
  if (k + 1 == count) return ends_with(kHostsBlockEnd, lines[k]);
  if (!is_end(lines[count - 1]) || !ours.has_line_end(lines[k])) return false;
  for (size_t j = k + 1; j + 1 < count; ++j) {
    if (!ours.has_line(lines[j])) return false;
  }
  return true;
}

}  // namespace

bool is_host_name(std::string_view hostname) {
  if (hostname.empty() || hostname.size() > kMaxHostNameLength) return false;
  for (char c : hostname) {
    if (!is_host_name_char(c)) return false;
  }
  size_t labels = 0;
  bool all_numbers = true;
  std::string_view last;
  for (size_t at = 0; at <= hostname.size();) {
    size_t end = hostname.find('.', at);
    if (end == std::string_view::npos) end = hostname.size();
    const std::string_view label = hostname.substr(at, end - at);
    if (!is_plain_label(label)) return false;
    last = label;
    all_numbers = all_numbers && is_number_part(label);
    ++labels;
    at = end + 1;
  }
  if (is_digits(last)) return false;
  return !(all_numbers && labels <= 4);
}

std::string rewrite_hosts_block(std::string_view text, const std::vector<std::string>& hostnames,
                                const std::vector<std::string>& stored) {
  const std::vector<std::string_view> lines = base::split_lines(text);
  const size_t count = lines.size();
  const bool last_cut = !text.empty() && text.back() != '\n';
  std::string out;
  out.reserve(text.size() + 64 + hostnames.size() * 32);
  // For each line, the index of the first marker line (begin or end) after
  // it, or the count when there is none.
  std::vector<size_t> next_marker(count + 1, count);
  for (size_t k = count; k-- > 1;) {
    next_marker[k - 1] = is_begin(lines[k]) || is_end(lines[k]) ? k : next_marker[k];
  }
  // Whether every line from k on is one our block wrote: what an in-place
  // write stopped before its end marker leaves after its begin marker. The
  // older block's end marker survives such a stop unless the stop fell on it,
  // so only the last line can be cut (see is_cut_block_line). A line for a
  // name the program never stored, "localhost", a line with a second name, a
  // bare name or anything else is the user's.
  const OurNames ours_names(hostnames, stored);
  std::vector<char> ours_to_end(count + 1, 1);
  for (size_t k = count; k-- > 0;) {
    const std::string_view line = lines[k];
    const bool ours = line.empty() || ours_names.has_line(line) ||
                      (k + 1 == count && is_cut_block_line(line, !last_cut, ours_names));
    ours_to_end[k] = ours && ours_to_end[k + 1];
  }
  size_t i = 0;
  while (i < count) {
    if (is_begin(lines[i])) {
      const size_t next = next_marker[i];
      if (next < count && is_end(lines[next])) {
        // A block closed by the next marker goes whole, and so does what a
        // stopped in-place write of a shorter text left after it.
        i = next + 1;
        if (left_by_stopped_write(lines, i, ours_names)) break;
        continue;
      }
      // A begin marker whose block a stopped write cut short: the rest of
      // the file is ours. Otherwise (another begin marker or a line of the
      // user's follows) the marker loses only itself, and the lines after
      // it stay: they were never inside one of our blocks.
      if (ours_to_end[i + 1]) break;
      ++i;
      continue;
    }
    // A write stopped inside the begin marker itself.
    if (i + 1 == count && last_cut && is_cut_begin_marker(lines[i])) break;
    if (!is_end(lines[i])) {
      out += lines[i];
      out += '\n';
    }
    ++i;
  }
  out += kHostsBlockBegin;
  out += '\n';
  for (const std::string& hostname : hostnames) {
    out += kBlockLinePrefix;
    out += hostname;
    out += '\n';
  }
  out += kHostsBlockEnd;
  out += '\n';
  return out;
}

bool has_torn_block(std::string_view text) {
  bool open = false;
  bool closed = false;
  for (const std::string_view line : base::split_lines(text)) {
    if (is_begin(line)) {
      if (open) return true;
      open = true;
    } else if (is_end(line)) {
      if (!open && closed) return true;
      open = false;
      closed = true;
    }
  }
  return open;
}

std::string hosts_busy_text(const std::filesystem::path& hosts) {
  return "một chương trình khác đang giữ khóa file hosts (" + hosts.string() +
         ") quá lâu nên Varnoke thôi chờ; file hosts chưa được sửa. Vui lòng thử lại sau khi "
         "chương trình đó xong.";
}

Result<base::FileLock> lock_hosts_file(const std::filesystem::path& hosts,
                                       std::chrono::milliseconds wait) {
  auto take = [&](const std::filesystem::path& locked) -> Result<base::FileLock> {
    auto lock = base::lock_existing_within(locked, wait);
    if (!lock) return lock.take_error();
    if (!*lock) return make_error(hosts_busy_text(hosts));
    return std::move(**lock);
  };
  auto lock = take(hosts);
  if (lock || base::entry_exists(hosts)) return lock;
  // No file yet: its folder stands in until a write creates it.
  std::filesystem::path folder = hosts.parent_path();
  if (folder.empty()) folder = ".";
  return take(folder);
}

Result<std::optional<std::string>> read_hosts_file(const std::filesystem::path& hosts) {
  // Neither a device nor a FIFO is ever opened; the refusal is the hosts file's own text.
  auto opened = base::open_if_regular(hosts);
  if (!opened) {
    if (opened.error().code == ENOENT) return std::optional<std::string>();
    return make_error(opened.error().text());
  }
  if (!opened->fd) {
    if (opened->kind == base::FileKind::Folder) return make_error(base::os_error_message(EISDIR));
    return make_error(kNotARegularFile);
  }
  auto bytes = base::read_all(opened->fd.get());
  if (!bytes) return make_error(bytes.error().text());
  return std::optional<std::string>(std::move(*bytes));
}

Status replace_hosts_block(const std::filesystem::path& hosts,
                           const std::vector<std::string>& hostnames,
                           const std::vector<std::string>& stored, const base::ForeignWrite& how,
                           std::chrono::milliseconds lock_wait) {
  // A FIFO or a device is refused before the lock: taking it opens the file.
  if (auto info = base::file_info(hosts); info && !info->is_regular() && !info->is_folder()) {
    return make_error(kNotARegularFile);
  }
  auto lock = lock_hosts_file(hosts, lock_wait);
  if (!lock) return make_error(lock.error());
  if (auto settled = base::settle_foreign_write(hosts, how.record); !settled) return settled;
  auto old = read_hosts_file(hosts);
  if (!old) return make_error(old.error());
  return base::write_foreign_file(hosts, rewrite_hosts_block(old->value_or(""), hostnames, stored),
                                  how);
}

}  // namespace varnoke::vhosts
