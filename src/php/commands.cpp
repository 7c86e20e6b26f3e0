/*
 * Builds the table of PHP commands, where each row ties a command name to its handler and
 * describes the arguments passed to it. All rows use the synchronous route.
 */
#include "php/commands.h"

#include "php/php_cgi.h"
#include "php/php_extensions.h"
#include "php/php_versions.h"

namespace varnoke::php {

using namespace base;
constexpr auto S = Route::Sync;

// Argument descriptors stand in the order of the handler's parameters: toggle_php_extension takes
// the version, the extension name, then the flag. A changed signature needs its row changed too.
Feature feature() {
  return {{
              command("get_php_versions", S, get_php_versions, ctx),
              command("delete_php_version", S, delete_php_version, ctx, text("version")),
              command("get_php_settings", S, get_php_settings, ctx, text("version")),
              command("save_php_settings", S, save_php_settings, ctx, text("version"),
                      text_map("settings")),
              command("get_php_extensions", S, get_php_extensions, ctx, text("version")),
              command("toggle_php_extension", S, toggle_php_extension, ctx, text("version"),
                      text("extensionName"), flag("enabled")),
              command("start_php", S, start_php, ctx, text("version"), u16("port")),
          },
          nullptr};
}

}  // namespace varnoke::php
