/*
 * Lays out the paths of the PHP versions and of Apache's modules under the data folder, puts paths
 * and system errors into words, and reads and replaces whole files. A version name is to pass
 * names_version_folder before version_dir or php_ini_path joins it. A replacement is written
 * beside the old file, which stays in place until the new one is complete.
 */
#include "services/php_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/app.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace varnoke::services::php_tree {
bool names_version_folder(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  // The length 4 keeps the NUL in the set, where a plain literal would end before it. "8.2.1"
  // passes, "8/2" does not.
  return version.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

fs::path php_root(const fs::path& data_dir) {
  return data_dir / "binaries" / "php-win";
}

fs::path version_dir(const fs::path& data_dir, std::string_view version) {
  return php_root(data_dir) / fs::path(std::string(version));
}

fs::path php_ini_path(const fs::path& data_dir, std::string_view version) {
  return version_dir(data_dir, version) / "etc" / "php.ini";
}

fs::path apache_modules_dir(const fs::path& data_dir) {
  return data_dir / "binaries" / "apache-win" / "modules";
}

Result<fs::path> data_dir_uncreated(const core::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return make_error("Cannot resolve app_data_dir");
  return *dir;
}

std::string path_text(const fs::path& path) {
  return core::utf8_lossy(path.native());
}

std::string quoted(const fs::path& path) {
  return quoted_text(path_text(path));
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string os_error_text(int errno_value) {
  return platform::os_error_text(errno_value);
}

Result<std::string> read_text_file(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return make_error(os_error_text(errno));
  std::string content;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<size_t>(n));
  }
  // Checked on the whole text, since a character of several bytes may be split between two reads.
  if (!core::is_valid_utf8(content)) return make_error("stream did not contain valid UTF-8");
  return content;
}

Status replace_file_content(const fs::path& path, std::string_view content) {
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // The temporary file shares the target's folder because rename() cannot cross file systems.
  // mkostemp() writes the name it chose into `temp`, which the unlink and the rename then use.
  std::string temp = (path.parent_path() / ("." + path.filename().native() + ".XXXXXX")).native();
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return make_error(os_error_text(errno));
  // Takes errno as a value, read before closing and unlinking can change it.
  auto fail = [&](int error) -> Status {
    fd.reset();
    ::unlink(temp.c_str());
    return make_error(os_error_text(error));
  };
  // mkostemp() creates the file as 0600; this gives it the old file's mode, or 0644 for a new one.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so that a crash does not leave the final name on unwritten data.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closed by hand because close() can still report a failed write; release() keeps `fd` from
  // closing it again.
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return unit;
}

}  // namespace varnoke::services::php_tree
