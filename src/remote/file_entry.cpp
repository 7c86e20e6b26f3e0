/*
 * Turns listing entries into JSON, puts them in display order and builds their paths.
 */
#include "remote/file_entry.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace varnoke::remote {

Json to_json(const FileEntry& entry) {
  Json out = Json::object();
  out["name"] = entry.name;
  out["path"] = entry.path;
  out["isDir"] = entry.is_dir;
  out["size"] = entry.size;
  out["lastModified"] = entry.last_modified;
  return out;
}

void sort_file_entries(std::vector<FileEntry>& entries) {
  // The lower-case forms are made once per entry, not once per comparison.
  std::vector<std::pair<std::string, FileEntry>> keyed;
  keyed.reserve(entries.size());
  // The std::move is only a cast: the entry is moved inside emplace_back, after to_lower has read
  // its name.
  for (FileEntry& entry : entries) keyed.emplace_back(base::to_lower(entry.name), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Names are compared only within the same kind, so folder "z" comes before file "a".
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

// An empty folder counts as the root: "" and "a" give "/a", as "/" and "a" do.
std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

}  // namespace varnoke::remote
