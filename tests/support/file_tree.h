#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace varnoke::test {

// Every path below `root`, relative to it, folders with a trailing "/";
// links are listed, never followed. Empty when `root` is missing.
std::set<std::string> tree_of(const std::filesystem::path& root);

// Whether the owner may execute the file at `path` (links followed).
bool is_executable(const std::filesystem::path& path);

}  // namespace varnoke::test
