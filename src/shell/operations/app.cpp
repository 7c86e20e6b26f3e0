// The application's identity, and the resource handles the page may close.
#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
// The name comes from the package, version and identifier from the manifest. The answer_null rows
// let their calls resolve with null; without a row, OperationTable::run() would reject them.
Facility app_facility() {
  return {"app",
          {
              {"name", [](Shell& s, Window&, OpArgs&,
                          const Reply& r) { r->resolve(s.context().package.name); }},
              {"version", [](Shell& s, Window&, OpArgs&,
                             const Reply& r) { r->resolve(s.context().manifest.version); }},
              {"identifier", [](Shell& s, Window&, OpArgs&,
                                const Reply& r) { r->resolve(s.context().manifest.identifier); }},
              {"webview_version",
               [](Shell&, Window&, OpArgs&, const Reply& r) {
                 // These functions report the WebKit library loaded at run time, which can differ
                 // from the headers the program was built with.
                 r->resolve(std::to_string(webkit_get_major_version()) + "." +
                            std::to_string(webkit_get_minor_version()) + "." +
                            std::to_string(webkit_get_micro_version()));
               }},
              {"bundle_type", answer_null},
              {"register_listener", answer_null},
              {"remove_listener", answer_null},
          }};
}

// close reads no argument and resolves with null whatever handle the page sends.
Facility resources_facility() {
  return {"resources", {{"close", answer_null}}};
}

}  // namespace varnoke::shell
