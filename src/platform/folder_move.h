#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

// Moving whole folders into place: a rename that never replaces, and a merge
// into a folder that exists already.
namespace varnoke::platform {

// Where a move stopped: the target path (as the caller names the target
// folder) and the system's error number.
struct MoveFailure {
  std::filesystem::path target;
  int error = 0;
};

// Renames the folder `from` to `to` unless something already stands at
// `to`. True when moved, false when `to` exists.
Result<bool> move_folder_if_absent(const std::filesystem::path& from,
                                   const std::filesystem::path& to);

// Moves everything inside `from` into the existing folder `to`: files
// replace same-named files (or links), folders that `to` lacks move whole,
// folders it has are merged in turn, and whatever `to` holds besides stays.
// Every folder of `to` is opened without following links, so nothing is
// written through a link. `shown_to` names `to` in a failure.
// All or nothing: a failure part-way moves back what the merge had moved,
// and a replaced file comes back too (it was swapped into `from`, where a
// completed merge leaves it for the caller to remove). Names are taken in
// their sorted order.
std::optional<MoveFailure> merge_folder(const std::filesystem::path& from,
                                        const std::filesystem::path& to,
                                        const std::filesystem::path& shown_to);

}  // namespace varnoke::platform
