#include "db_servers/start_log.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/fd_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace varnoke::db_servers {
namespace {

// The most of a start's lines that is looked through for its cause.
constexpr uint64_t kStartLinesLimit = uint64_t{4} << 20;

// What the log holds from `offset` on (its first kStartLinesLimit bytes).
// Nothing when it is no regular file or cannot be read: a named pipe put in
// its place is never waited for.
std::optional<std::string> written_since(const fs::path& log, uint64_t offset) {
  auto fd = base::open_regular_file(log);
  if (!fd) return std::nullopt;
  auto info = base::file_info(fd->get());
  if (!info) return std::nullopt;
  const uint64_t length = info->size > offset ? info->size - offset : 0;
  std::string bytes(static_cast<size_t>(std::min(length, kStartLinesLimit)), '\0');
  auto got =
      base::read_up_to_at(fd->get(), bytes.data(), bytes.size(), static_cast<int64_t>(offset));
  if (!got) return std::nullopt;
  bytes.resize(*got);
  return bytes;
}

}  // namespace

uint64_t size_on_disk(const fs::path& file) {
  auto info = base::file_info(file);
  return info ? info->size : 0;
}

std::string exit_cause(const fs::path& log, uint64_t offset, const platform::ExitStatus& status) {
  if (auto written = written_since(log, offset)) {
    const std::string text = base::utf8_lossy(*written);
    std::string_view first;
    for (std::string_view line : base::split_lines(text, true)) {
      for (std::string_view mark : {"[ERROR]", "FATAL:", "PANIC:"}) {
        if (line.find(mark) != std::string_view::npos) return std::string(line);
      }
      if (first.empty() && line.find_first_not_of(" \t") != std::string_view::npos) first = line;
    }
    if (!first.empty()) return std::string(first);
  }
  if (status.signal != 0) return "tiến trình bị dừng bởi tín hiệu " + std::to_string(status.signal);
  return "tiến trình đã thoát với mã " + std::to_string(status.code);
}

}  // namespace varnoke::db_servers
