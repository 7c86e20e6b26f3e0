#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// Writing a file the program does not own (the hosts file): by a temporary
// file renamed over it where the file and its folder let us, otherwise in
// place. A write in place is recorded before its first byte, so that one
// stopped part-way (the writer killed, the power gone) is put right exactly
// by the next write, never guessed from the bytes it left.
namespace varnoke::base {

// How write_foreign_file writes.
struct ForeignWrite {
  // The record of a write in place: a file in a folder that only the
  // writer's own user may write (the program's data folder, the root
  // helper's own folder), one for each file written. It holds the file's
  // identity, its old text and the new one, is synced before the file is
  // touched and goes once the new text is whole and synced. Empty when no
  // record can be kept: the file is then written by rename or not at all.
  std::filesystem::path record;
  // Why no record can be kept (its folder cannot be made or trusted): the
  // error of a write that would have to go in place.
  std::string no_record;

  // Tests' seams. `in_place`: written in place even where a rename could be
  // done. `stop_after`: a write in place ends, as a killed writer would
  // (nothing put back, the record left), once that many bytes of the new
  // text are written; past the new text's length, after the file is cut to
  // length.
  bool in_place = false;
  std::optional<uint64_t> stop_after;
};

// The record of writes in place of `file` (the hosts file) in the folder
// `records`: one for each file, named after its path
// ("hosts-write-<hash of the path>.record").
std::filesystem::path hosts_write_record(const std::filesystem::path& records,
                                         const std::filesystem::path& file);

// Replaces the file at `path` (a link is followed, and its target judged)
// by `content`.
// - Where the file and its folder let us: a temporary file beside it, given
//   the file's mode and owner, renamed over it. A failure there (a full
//   disk) is an error and leaves the file as it was.
// - Otherwise (a folder we may not write, a file we could not give back to
//   its owner, a bind-mounted file, no file yet), in place: the write is
//   recorded (see ForeignWrite::record), the new length is reserved, the new
//   text (padded with line feeds to the old length) is written over the old
//   and synced, the file is cut to length and synced, and the record goes.
//   A failure puts the old bytes back (they fit in the old length). A file
//   we may not write is an error, and so is a record that cannot be made
//   (its text names the record): nothing is written then.
// The room reserved for a longer text never shows, so a stop at any byte
// leaves only bytes of the old text, of the new one or line feeds.
// Call settle_foreign_write first, under the same lock.
Status write_foreign_file(const std::filesystem::path& path, std::string_view content,
                          const ForeignWrite& how);

// Puts right a write in place of `path` that `record` says was stopped: when
// the file is still the one recorded and holds only what a stop of that
// write (or of the putting back of its old bytes) leaves, its old bytes are
// put back exactly. A file that anyone changed otherwise since is taken as
// it stands. The record goes either way, once the file is right; no record
// (or an empty `record` path) is nothing to do. A record that cannot be
// used (not a regular file, a link, another user's, unreadable, larger than
// any record of a file the program reads, or not a record at all) is set
// aside beside itself ("<name>.corrupt-<time>", with a diagnostic line) and
// the file taken as it stands. An error leaves the file and the record for
// the next write; one of the record's names it.
Status settle_foreign_write(const std::filesystem::path& path, const std::filesystem::path& record);

}  // namespace varnoke::base
