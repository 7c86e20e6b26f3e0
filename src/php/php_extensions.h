#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

// The extensions of an installed PHP version: the library files of its
// extension folder and the extension lines of its php.ini.
namespace varnoke::php {

struct PhpExtension {
  std::string name;
  bool enabled = false;
};

struct PhpExtensionList {
  std::vector<PhpExtension> extensions;   // sorted by name
  std::vector<std::string> search_paths;  // the four candidate folders, in search order
  std::optional<std::string> actual_dir;  // the extension folder found
};

Json to_json(const PhpExtension& extension);
Json to_json(const PhpExtensionList& list);

// Lists the version's extensions with their state. Missing folders, a
// missing php.ini or a version that names no folder give fewer (or no)
// extensions, never an error.
Result<PhpExtensionList> get_php_extensions(base::Context& app, const std::string& version);

// Switches one extension on or off in the version's php.ini by commenting
// its lines (see php_ini::toggle_extension).
Status toggle_php_extension(base::Context& app, const std::string& version,
                            const std::string& extension_name, bool enabled);

}  // namespace varnoke::php
