/*
 * Builds the table that ties each remote file command's name to its handler and to the
 * descriptions of its arguments. Rows that reach a server take ctx; the two that touch only local
 * files, list_local_dir and delete_local, go without it.
 */
#include "remote/commands.h"

#include "remote/local_files.h"
#include "remote/remote.h"

namespace varnoke::remote {

using namespace base;
constexpr auto S = Route::Sync;

// Local paths are declared absolute, with list_local_dir also admitting an empty one, while remote
// paths are plain text.
Feature feature() {
  return {
      {
          command("test_server_connection", S, test_server_connection, ctx, optional_text("id"),
                  text("host"), u16("port"), text("protocol"), text("username"),
                  optional_text("password")),
          command("list_local_dir", S, list_local_dir, absolute_path_or_empty("path")),
          command("list_remote_dir", S, list_remote_dir, ctx, text("serverId"), text("path")),
          command("upload_file", S, upload_file, ctx, text("serverId"), absolute_path("localPath"),
                  text("remotePath")),
          command("download_file", S, download_file, ctx, text("serverId"), text("remotePath"),
                  absolute_path("localPath")),
          command("delete_remote", S, delete_remote, ctx, text("serverId"), text("path")),
          command("create_remote_dir", S, create_remote_dir, ctx, text("serverId"), text("path")),
          command("delete_local", S, delete_local, absolute_path("path")),
      },
      nullptr};
}

}  // namespace varnoke::remote
