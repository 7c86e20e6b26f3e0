#pragma once

#include <filesystem>
#include <optional>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::app {

// The application data folder as the platform reports it, not created:
// <data home>/com.selvarnic219.varnoke. Nothing when no home can be found.
std::optional<std::filesystem::path> app_data_dir_path();

// The application data folder, created (mode 0700) with every missing parent.
// A failure to create it is not reported here: the caller's own file
// operation then names the cause. A mode that cannot be set is logged. An
// error only when no home can be found.
Result<std::filesystem::path> ensure_app_data_dir();

// The text of a start-up that finds no home for the data folder.
inline constexpr const char* kNoDataDirText = "Cannot resolve app_data_dir";

// Copies a folder tree. A link into the tree is followed, so the copy holds
// what it points to; any other (out of the tree, to nothing, or back into a
// folder being copied) stays a link to the same place, and the log names it.
// Answers the first error met; what was copied before it stays.
Status copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to);

// Carries the state of an older installation (<install>/data) into the data
// folder once, then writes the `.migrated` marker. Every item lands whole or
// not at all: copies go to a staging name first and are renamed into place.
// A failed item is tried again at the next starts, three starts in all; then
// it stays in the old folder (nothing is lost), the log names it, and the
// marker is written.
void migrate_legacy_data(const base::Context& app);

}  // namespace varnoke::app
