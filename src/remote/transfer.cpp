#include "remote/transfer.h"

#include <algorithm>

#include "platform/paths.h"

namespace varnoke::remote {

std::optional<std::chrono::milliseconds> WaitLimit::next_wait() const {
  if (!deadline) return each_wait;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left <= std::chrono::milliseconds::zero()) return std::nullopt;
  return std::min(each_wait, left);
}

std::chrono::milliseconds server_reply_limit() {
  const auto set = platform::env_milliseconds("VARNOKE_TEST_REPLY_LIMIT_MS");
  return set ? std::min<std::chrono::milliseconds>(*set, kReplyTimeout) : kReplyTimeout;
}

std::string remote_file_changed_text(const std::string& path) {
  return "file đã bị thay đổi trên máy chủ trong lúc tải về: " + path;
}

ByteSource unchanged_file_source(int fd, const base::FileInfo& at_open, const std::string& path) {
  const std::string changed = "file đã bị thay đổi trong lúc tải lên: " + path;
  // The end of the file, met at the size stated at the open or, for a file
  // stated as 0 bytes (as those under /proc), where a read ends: what was
  // read is the file when the system states the same size and time again.
  // The same holds for a read that ends short of the stated size, when that
  // size was only a placeholder (as under /sys); a file cut meanwhile states
  // another.
  auto ended = [fd, at_open, changed]() -> Result<size_t> {
    auto now = base::file_info(fd);
    if (!now) return now.take_error();
    if (now->size != at_open.size || now->changed_nanoseconds != at_open.changed_nanoseconds) {
      return make_error(changed);
    }
    return size_t{0};
  };
  return [fd, at_open, ended, sent = uint64_t{0}](char* buffer,
                                                  size_t size) mutable -> Result<size_t> {
    size_t ask = size;
    if (at_open.size > 0) {
      const uint64_t left = at_open.size - std::min(sent, at_open.size);
      if (left == 0) return ended();
      ask = static_cast<size_t>(std::min<uint64_t>(size, left));
    }
    auto got = base::read_some(fd, buffer, ask);
    if (!got) return got.take_error();
    if (*got == 0) return ended();
    sent += *got;
    return *got;
  };
}

std::string not_regular_remote_text(RemoteKind kind) {
  const char* text = "không phải là một file thường";
  switch (kind) {
    case RemoteKind::Folder:
      return std::string(text) + " (thư mục)";
    case RemoteKind::Pipe:
      return std::string(text) + " (FIFO)";
    case RemoteKind::Device:
      return std::string(text) + " (thiết bị)";
    case RemoteKind::Socket:
      return std::string(text) + " (socket)";
    case RemoteKind::Other:
      break;
  }
  return text;
}

}  // namespace varnoke::remote
