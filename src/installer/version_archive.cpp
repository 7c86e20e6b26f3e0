#include "installer/version_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/unique_fd.h"

namespace fs = std::filesystem;

namespace varnoke::installer {
namespace {

constexpr std::string_view kConnectError = "Lỗi kết nối Server: ";
constexpr std::string_view kBodyError = "Lỗi tải dữ liệu: ";
constexpr std::string_view kZipError = "Lỗi đọc file ZIP: ";

std::string_view first_component(std::string_view name) {
  return name.substr(0, name.find_first_of("/\\"));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<ZipArchive> fetch_version_archive(const std::string& url, std::string_view status_template,
                                         const ProgressFn& progress) {
  FetchResult fetched = http_fetch(url, progress);
  if (!fetched.body) {
    const FetchFailure& f = fetched.failure;
    switch (f.kind) {
      case FetchFailure::Kind::Connect:
        return make_error(std::string(kConnectError) + f.text);
      case FetchFailure::Kind::Status:
        return make_error(fill(status_template, {f.status, url}));
      case FetchFailure::Kind::Body:
        return make_error(std::string(kBodyError) + f.text);
    }
  }
  auto archive = ZipArchive::open(std::move(*fetched.body));
  if (!archive) return make_error(std::string(kZipError) + archive.error());
  return archive;
}

bool is_version_installed(const fs::path& version_dir, const fs::path& marker) {
  return base::exists(version_dir) && base::exists(version_dir / marker);
}

std::string fill(std::string_view text, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  size_t from = 0;
  for (size_t at; (at = text.find("{}", from)) != std::string_view::npos; from = at + 2) {
    out.append(text.substr(from, at - from));
    if (next < values.size()) out.append(values[next++]);
  }
  out.append(text.substr(from));
  return out;
}

std::string relative_name(std::string_view safe_name) {
  std::string out(safe_name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::optional<std::vector<std::string>> resolve_components(std::string_view relative) {
  std::vector<std::string> parts;
  for (std::string_view part : split_name(relative, "/")) {
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
  }
  return parts;
}

fs::path join(const fs::path& root, const std::vector<std::string>& components) {
  fs::path out = root;
  for (const std::string& part : components) out /= part;
  return out;
}

std::optional<EntryWriteError> write_entry_file(const ZipArchive& archive, const ZipEntry& entry,
                                                const fs::path& target) {
  const mode_t mode = entry.is_executable() ? 0755 : 0644;
  base::UniqueFd fd(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) {
    return EntryWriteError{EntryWriteError::Kind::Create, base::os_error_message(errno)};
  }
  std::optional<EntryWriteError> write_error;
  auto read = archive.read(entry, [&](std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t wrote = ::write(fd.get(), chunk.data(), chunk.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        write_error = EntryWriteError{EntryWriteError::Kind::Write,
                                      base::os_error_message(wrote < 0 ? errno : ENOSPC)};
        return false;
      }
      chunk.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
  });
  if (write_error) return write_error;
  if (!read) return EntryWriteError{EntryWriteError::Kind::Read, read.error()};
  if (::close(fd.release()) != 0) {
    return EntryWriteError{EntryWriteError::Kind::Write, base::os_error_message(errno)};
  }
  return std::nullopt;
}

std::optional<std::string> common_top_folder(const ZipArchive& archive) {
  std::set<std::string> firsts;
  for (const ZipEntry& entry : archive.entries()) {
    auto safe = entry.safe_name();
    if (!safe) continue;
    std::string_view first = first_component(*safe);
    if (first.empty() || first == "__MACOSX" || first.front() == '.') continue;
    firsts.emplace(first);
    if (firsts.size() > 1) return std::nullopt;
  }
  if (firsts.size() != 1) return std::nullopt;
  return *firsts.begin() + "/";
}

Status unpack_version_archive(const ZipArchive& archive, const fs::path& dest,
                              const fs::path& shown_dir) {
  const std::optional<std::string> top = common_top_folder(archive);
  for (const ZipEntry& entry : archive.entries()) {
    auto safe = entry.safe_name();
    if (!safe) continue;
    std::string relative = relative_name(*safe);
    if (starts_with(relative, "__MACOSX") || relative.find(".DS_Store") != std::string::npos) {
      continue;
    }
    std::string_view rest = relative;
    if (top && starts_with(rest, *top)) rest.remove_prefix(top->size());
    if (rest.empty()) continue;
    auto parts = resolve_components(rest);
    if (!parts || parts->empty()) continue;
    if (entry.is_symlink()) {
      // Links are never made: one could point anywhere, and a later entry
      // would be written through it.
      log::line("DEBUG: skipped the link entry " + entry.name);
      continue;
    }
    const fs::path target = join(dest, *parts);
    std::error_code ec;
    if (entry.is_dir()) {
      fs::create_directories(target, ec);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (auto failed = write_entry_file(archive, entry, target)) {
      const std::string shown = join(shown_dir, *parts).string();
      switch (failed->kind) {
        case EntryWriteError::Kind::Create:
          return make_error(fill("Lỗi tạo file {}: {}", {shown, failed->cause}));
        case EntryWriteError::Kind::Write:
          return make_error(fill("Lỗi ghi file {}: {}", {shown, failed->cause}));
        case EntryWriteError::Kind::Read:
          return make_error(std::string(kZipError) + entry.name + ": " + failed->cause);
      }
    }
  }
  return unit;
}

}  // namespace varnoke::installer
