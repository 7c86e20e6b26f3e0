#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace varnoke::core {

class App;

// The application data folder as the platform reports it, not created:
// <data home>/com.selvarnic219.varnoke. Nothing when no home can be found.
std::optional<std::filesystem::path> app_data_dir_path();

// The application data folder, created (mode 0700) with every missing parent
// on every call. A failure to create it is ignored: the caller's own file
// operation then reports the cause. With no home at all the program stops
// with "Cannot resolve app_data_dir".
std::filesystem::path resolve_app_data_dir(const App& app);

// Copies a folder tree. Links are copied as links, never followed. Answers
// the first error met; what was copied before it stays.
Status copy_dir_all(const std::filesystem::path& from, const std::filesystem::path& to);

// Carries the state of an older installation (<install>/data) into the data
// folder once, then writes the `.migrated` marker. Every item lands whole or
// not at all: copies go to a staging name first and are renamed into place,
// and the marker is written only when every item landed, so a failed item is
// tried again at the next start.
void migrate_legacy_data(const App& app);

}  // namespace varnoke::core
