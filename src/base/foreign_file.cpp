#include "base/foreign_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/unique_fd.h"

namespace fs = std::filesystem;

namespace varnoke::base {
namespace {

// ---- the record of a write in place ----

// The record's first line; then one line of numbers (the path's length, the
// file's device and inode, the old text's length, the new text's length),
// then the path, the old text and the new text, back to back.
constexpr std::string_view kRecordHead = "varnoke write in place 1\n";

// The most a record is read: the path, the old text and the new one of a
// file the program reads (kFileBytesLimit each), with room to spare.
constexpr uint64_t kRecordBytesLimit = 2 * uint64_t{kFileBytesLimit} + (uint64_t{1} << 20);

// A failure of the record itself, in words that name it.
Error record_error(std::string_view failed, const fs::path& record, std::string_view cause) {
  return make_error(std::string(failed) + " bản ghi " + record.string() + ": " +
                    std::string(cause));
}

struct Record {
  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string old_text;
  std::string new_text;
};

std::string record_text(const Record& r) {
  std::string text(kRecordHead);
  text += std::to_string(r.path.size()) + ' ' + std::to_string(r.device) + ' ' +
          std::to_string(r.inode) + ' ' + std::to_string(r.old_text.size()) + ' ' +
          std::to_string(r.new_text.size()) + '\n';
  text += r.path;
  text += r.old_text;
  text += r.new_text;
  return text;
}

// The next number of the line, then the blank or line feed after it.
bool take_number(std::string_view& text, uint64_t& number) {
  size_t at = 0;
  number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at < 20) {
    number = number * 10 + static_cast<uint64_t>(text[at] - '0');
    ++at;
  }
  if (at == 0 || at == text.size() || (text[at] != ' ' && text[at] != '\n')) return false;
  text.remove_prefix(at + 1);
  return true;
}

std::optional<Record> parse_record(std::string_view text) {
  if (text.substr(0, kRecordHead.size()) != kRecordHead) return std::nullopt;
  text.remove_prefix(kRecordHead.size());
  uint64_t sizes[3] = {};
  Record r;
  if (!take_number(text, sizes[0]) || !take_number(text, r.device) || !take_number(text, r.inode) ||
      !take_number(text, sizes[1]) || !take_number(text, sizes[2])) {
    return std::nullopt;
  }
  if (sizes[0] + sizes[1] + sizes[2] != text.size() || sizes[0] > text.size()) return std::nullopt;
  r.path = text.substr(0, sizes[0]);
  r.old_text = text.substr(sizes[0], sizes[1]);
  r.new_text = text.substr(sizes[0] + sizes[1]);
  return r;
}

// Syncs the folder that holds `file`, so that a name made or removed in it
// outlasts a loss of power.
Status sync_folder_of(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  auto dir = open_file(folder, {.folder = true});
  if (!dir) return dir.take_error();
  if (auto synced = sync(dir->get()); !synced) return synced.take_error();
  return unit;
}

Status save_record(const fs::path& record, const Record& r) {
  auto saved = write_file_atomic(record, record_text(r), 0600u);
  if (saved) saved = sync_folder_of(record);
  if (!saved) return record_error("không ghi được", record, saved.error());
  return unit;
}

// What is at a record's path: its text, nothing (no record), or why it
// cannot be used.
struct RecordRead {
  std::optional<std::string> text;
  std::string unusable;
};

// The record at `path`, read only when it is a regular file of this user's
// of at most kRecordBytesLimit bytes: never through a link, nor waiting for
// a named pipe's writer, nor opening a device.
RecordRead read_record(const fs::path& path) {
  auto entry = file_info(path, Links::Keep);
  if (!entry && entry.error().code == ENOENT) return {};
  if (!entry) return {std::nullopt, entry.error().text()};
  if (entry->kind == FileKind::Link) return {std::nullopt, "a link"};
  if (!entry->is_regular()) return {std::nullopt, not_regular_text(entry->kind)};
  auto fd = open_file(path, {.follow_links = false, .nonblocking = true});
  if (!fd && fd.error().code == ENOENT) return {};
  if (!fd) return {std::nullopt, fd.error().text()};
  auto info = file_info(fd->get());
  if (!info) return {std::nullopt, info.error().text()};
  if (!info->is_regular()) return {std::nullopt, not_regular_text(info->kind)};
  if (info->owner != ::geteuid()) return {std::nullopt, "another user's file"};
  if (info->size > kRecordBytesLimit) return {std::nullopt, "larger than any record"};
  if (auto blocking = set_blocking(fd->get()); !blocking) {
    return {std::nullopt, blocking.error().text()};
  }
  auto text = read_all(fd->get(), kRecordBytesLimit);
  if (!text) return {std::nullopt, text.error().text()};
  return {std::move(*text), {}};
}

// A record that cannot be used goes aside, where it harms no later write.
Status set_record_aside(const fs::path& record, std::string_view why) {
  auto aside = set_file_aside(record);
  if (!aside) return record_error("không để riêng được", record, aside.error());
  log::line("DEBUG: unusable record " + record.string() + " (" + std::string(why) +
            ") kept aside as " + aside->string());
  return unit;
}

Status drop_record(const fs::path& record) {
  if (auto removed = remove_file(record); !removed && removed.error().code != ENOENT) {
    return record_error("không xoá được", record, removed.error().text());
  }
  return unit;
}

// ---- the write in place ----

// What a write in place puts over the old text first: the new text, padded
// with line feeds to the old length, so that the file is cut to length only
// once it holds the new text whole.
std::string padded_text(std::string_view content, size_t old_size) {
  std::string written(content);
  if (old_size > written.size()) written.append(old_size - written.size(), '\n');
  return written;
}

// Puts the old text back over whatever a write left, then cuts the file to
// its old length.
Status put_back(int fd, std::string_view old_text, uint64_t size_now) {
  if (size_now < old_text.size()) {
    if (auto room = reserve(fd, old_text.size()); !room) return room.take_error();
  }
  if (auto written = write_all_at(fd, old_text, 0); !written) return written.take_error();
  if (auto synced = sync(fd); !synced) return synced.take_error();
  if (auto cut = cut_to(fd, old_text.size()); !cut) return cut.take_error();
  if (auto synced = sync(fd); !synced) return synced.take_error();
  return unit;
}

// Whether `now` is what the recorded write, stopped anywhere, leaves: its
// new text whole, or a file as long as one of the two texts or between them
// whose every byte is the new (padded) text's or the old one's. Past the old
// text a reservation leaves nothing or line feeds (see reserve). A stop
// while the old bytes were put back, over either text, leaves such a file
// too.
bool left_by_recorded_write(std::string_view now, const Record& r) {
  if (now == r.new_text) return true;
  const std::string written = padded_text(r.new_text, r.old_text.size());
  const size_t shortest = std::min(r.new_text.size(), r.old_text.size());
  if (now.size() < shortest || now.size() > written.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    const char old_byte = i < r.old_text.size() ? r.old_text[i] : '\n';
    if (now[i] != written[i] && now[i] != old_byte) return false;
  }
  return true;
}

// The regular file at `path`, opened for reading and writing (a named pipe
// is not waited for), and what it is.
struct OpenedFile {
  UniqueFd fd;
  FileInfo info;
};

Result<OpenedFile> open_regular_for_writing(const fs::path& path, Create create) {
  auto fd = open_file(path, {.access = Access::ReadWrite, .create = create, .nonblocking = true});
  if (!fd) return fd.take_error();
  auto info = file_info(fd->get());
  if (!info) return info.take_error();
  if (info->is_folder()) return make_error(os_error_message(EISDIR));
  if (!info->is_regular()) return make_error(not_regular_text(info->kind) + ": " + path.string());
  if (auto blocking = set_blocking(fd->get()); !blocking) return blocking.take_error();
  return OpenedFile{std::move(*fd), *info};
}

Status write_in_place(const fs::path& path, std::string_view content, const ForeignWrite& how) {
  if (how.record.empty()) {
    return make_error(how.no_record.empty() ? "no record of the write can be kept" : how.no_record);
  }
  auto opened = open_regular_for_writing(path, Create::IfMissing);
  if (!opened) return opened.take_error();
  UniqueFd& fd = opened->fd;
  auto old_text = read_all(fd.get());
  if (!old_text) return old_text.take_error();
  const Record record{path.string(), opened->info.device, opened->info.inode, std::move(*old_text),
                      std::string(content)};
  const std::string_view old = record.old_text;
  if (auto recorded = save_record(how.record, record); !recorded) return recorded;

  // From here on a failure puts the old bytes back; the record goes once the
  // file is whole again, the old text or the new.
  auto undo = [&](Error error) -> Status {
    auto now = file_info(fd.get());
    if (now && put_back(fd.get(), old, now->size).ok()) (void)drop_record(how.record);
    return error;
  };
  if (content.size() > old.size()) {
    if (auto room = reserve(fd.get(), content.size()); !room) return undo(room.take_error());
  }
  const std::string written = padded_text(content, old.size());
  if (how.stop_after && *how.stop_after <= written.size()) {
    (void)write_all_at(fd.get(), std::string_view(written).substr(0, *how.stop_after), 0);
    return make_error("stopped after " + std::to_string(*how.stop_after) + " bytes");
  }
  if (auto put = write_all_at(fd.get(), written, 0); !put) return undo(put.take_error());
  if (auto synced = sync(fd.get()); !synced) return undo(synced.take_error());
  if (written.size() != content.size()) {
    if (auto cut = cut_to(fd.get(), content.size()); !cut) return undo(cut.take_error());
    if (auto synced = sync(fd.get()); !synced) return undo(synced.take_error());
  }
  if (how.stop_after) return make_error("stopped after the file was cut to length");
  if (int close_error = fd.close_now()) return make_error(os_error_message(close_error));
  return drop_record(how.record);
}

// ---- the write by rename ----

bool in_group(unsigned group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// The replacement by rename of a file we do not own, keeping its mode and
// owner. Nothing (and nothing changed) when that cannot be done here; a
// failure of the replacement itself (a full disk) is an error.
std::optional<Status> replace_by_rename(const fs::path& path, const FileInfo& old,
                                        std::string_view content) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // A file we may not write is not replaced behind its back, even where its
  // folder would let us.
  if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::nullopt;
  }
  // The new file must be given back to the old one's owner and group.
  if (::geteuid() != 0 && (old.owner != ::geteuid() || !in_group(old.group))) {
    return std::nullopt;
  }
  // A file that is a mount point of its own (a container's bind-mounted
  // hosts file) cannot be renamed over.
  if (auto parent = file_info(folder); !parent || parent->device != old.device) {
    return std::nullopt;
  }
  // Created private, so that no one else can open it before it has the
  // owner and mode of the file it replaces.
  auto replacement =
      FileReplacement::create(path, {.create_bits = 0600,
                                     .bits = old.mode,
                                     .owner = FileReplacement::Owner{old.owner, old.group}});
  if (!replacement) return Status(replacement.take_error());
  if (auto written = replacement->write(content); !written) return written;
  auto placed = replacement->put_in_place();
  // A bind mount of a file from the same file system is seen only here.
  if (!placed && placed.error().step == IoStep::Rename &&
      (placed.error().code == EBUSY || placed.error().code == EXDEV)) {
    return std::nullopt;
  }
  if (!placed) return Status(placed.take_error());
  return Status(unit);
}

}  // namespace

fs::path hosts_write_record(const fs::path& records, const fs::path& file) {
  // FNV-1a of the path: a short name that stays the same from run to run.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : file.string()) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "hosts-write-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xf];
  return records / (name + ".record");
}

Status write_foreign_file(const fs::path& path, std::string_view content, const ForeignWrite& how) {
  // A link is judged by the file it leads to: a rename is made in that
  // file's folder.
  const fs::path target = write_target(path);
  if (auto old = file_info(target); !how.in_place && old && old->is_regular()) {
    if (auto renamed = replace_by_rename(target, *old, content)) return *renamed;
  }
  return write_in_place(path, content, how);
}

Status settle_foreign_write(const fs::path& path, const fs::path& record_path) {
  if (record_path.empty()) return unit;
  RecordRead read = read_record(record_path);
  if (!read.unusable.empty()) return set_record_aside(record_path, read.unusable);
  if (!read.text) return unit;
  const std::optional<Record> record = parse_record(*read.text);
  read.text.reset();
  // Not a record of ours (each is written whole, by rename).
  if (!record) return set_record_aside(record_path, "not a record of a write");
  // A record of another spelling of the path is left for that file's writer.
  if (record->path != path.string()) return unit;
  // Removed since, or replaced by something that is no file: as it stands.
  auto there = file_info(path);
  if (!there && there.error().code == ENOENT) return drop_record(record_path);
  if (there && !there->is_regular()) return drop_record(record_path);
  auto opened = open_regular_for_writing(path, Create::Never);
  if (!opened) return opened.take_error();
  UniqueFd& fd = opened->fd;
  if (opened->info.device == record->device && opened->info.inode == record->inode) {
    const size_t most = std::max(record->old_text.size(), record->new_text.size());
    auto now = read_all(fd.get(), most);
    // Longer than either text (EFBIG): someone else changed it; as it stands.
    if (!now && now.error().code != EFBIG) return now.take_error();
    if (now && *now != record->old_text && left_by_recorded_write(*now, *record)) {
      if (auto back = put_back(fd.get(), record->old_text, now->size()); !back) return back;
    }
  }
  if (int close_error = fd.close_now()) return make_error(os_error_message(close_error));
  return drop_record(record_path);
}

}  // namespace varnoke::base
