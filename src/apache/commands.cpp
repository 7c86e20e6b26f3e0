/*
 * Builds the table through which four Apache operations are called by name. Each entry ties a
 * function to the descriptors of its arguments, which stand in the order of that function's
 * parameters.
 */
#include "apache/commands.h"

#include "apache/apache.h"
#include "apache/config_editor.h"
#include "apache/document_root.h"

namespace varnoke::apache {

using namespace base;
constexpr auto S = Route::Sync;

Feature feature() {
  return {
      {
          command("start_apache", S, start_apache, ctx, text("documentRoot"), u16("port"),
                  text("phpVersion")),
          command("read_config", S, read_config, ctx, text("fileType"), optional_text("version")),
          command("save_config", S, save_config, ctx, text("fileType"), optional_text("version"),
                  text("content")),
          command("init_document_root", S, init_document_root, ctx),
      },
      nullptr};
}

}  // namespace varnoke::apache
