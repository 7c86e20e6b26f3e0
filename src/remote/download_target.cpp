#include "remote/download_target.h"

#include <cerrno>

#include "platform/writeback.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

// How much of a download is written before the disk is asked to take it.
constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

}  // namespace

DownloadTarget::DownloadTarget(fs::path path) : path_(std::move(path)) {}

DownloadTarget::~DownloadTarget() {
  if (committed_) return;
  replacement_.reset();  // removes the temporary file
  remove_made_folders();
}

Status DownloadTarget::prepare() {
  std::lock_guard lock(mutex_);
  if (replacement_) return unit;
  if (!path_.has_filename()) return make_error(base::os_error_message(EISDIR));
  make_folders();
  auto made = base::FileReplacement::create(path_);
  if (!made) {
    remove_made_folders();
    return made.take_error();
  }
  replacement_.emplace(std::move(*made));
  return unit;
}

void DownloadTarget::make_folders() {
  std::vector<fs::path> missing;  // the innermost first
  std::error_code ec;
  for (fs::path folder = path_.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (fs::exists(fs::symlink_status(folder, ec)) || folder == folder.root_path()) break;
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    // One made meanwhile by another is not ours to remove.
    const bool made = fs::create_directory(*folder, ec);
    if (ec) return;  // making the file then says why
    if (made) made_folders_.push_back(*folder);
  }
}

void DownloadTarget::remove_made_folders() {
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(*folder, ec))) break;
    fs::remove(*folder, ec);  // fails for a folder that is not empty
    if (ec) break;
  }
  made_folders_.clear();
}

Status DownloadTarget::write_at(std::string_view bytes, uint64_t offset) {
  if (auto made = prepare(); !made) return made;
  return replacement_->write_at(bytes, offset);
}

ByteSink DownloadTarget::sink_from(uint64_t offset) {
  // `next`: where the next bytes go; `flushed`: up to where the disk was
  // asked to take them.
  return [this, next = offset, flushed = offset](std::string_view bytes) mutable -> Status {
    if (auto written = write_at(bytes, next); !written) return written;
    next += bytes.size();
    if (next - flushed >= kWritebackStep) {
      platform::start_writeback(replacement_->fd(), flushed, next - flushed);
      flushed = next;
    }
    return unit;
  };
}

Status DownloadTarget::commit() {
  if (auto made = prepare(); !made) return made;
  if (auto committed = replacement_->commit(); !committed) return committed;
  committed_ = true;
  return unit;
}

}  // namespace varnoke::remote
