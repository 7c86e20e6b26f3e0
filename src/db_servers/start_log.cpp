#include "db_servers/start_log.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "base/fd_io.h"
#include "base/text.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace varnoke::db_servers {

uint64_t size_on_disk(const fs::path& file) {
  auto info = base::file_info(file);
  return info ? info->size : 0;
}

std::string exit_cause(const fs::path& log, uint64_t offset, const platform::ExitStatus& status) {
  std::ifstream in(log, std::ios::binary);
  if (in) {
    in.seekg(static_cast<std::streamoff>(offset));
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = base::utf8_lossy(written);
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
