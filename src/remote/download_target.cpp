#include "remote/download_target.h"

#include "platform/writeback.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

// How much of a download is written before the disk is asked to take it.
constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

}  // namespace

DownloadTarget::DownloadTarget(fs::path path) : path_(std::move(path)) {}

Status DownloadTarget::prepare() {
  std::lock_guard lock(mutex_);
  if (replacement_) return unit;
  if (path_.has_parent_path()) {
    std::error_code ignored;
    fs::create_directories(path_.parent_path(), ignored);
  }
  auto made = base::FileReplacement::create(path_);
  if (!made) return made.take_error();
  replacement_.emplace(std::move(*made));
  return unit;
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
  return replacement_->commit();
}

}  // namespace varnoke::remote
