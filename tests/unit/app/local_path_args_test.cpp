// Every argument that names a local file or folder must be an absolute path:
// a relative one (which would act on the process's working folder) or one
// holding NUL is refused before the command runs.
#include <gtest/gtest.h>

#include "support/invoker.h"

namespace varnoke::test {
namespace {

struct Row {
  const char* command;
  const char* key;
  Json args;  // the other arguments, valid
  bool empty_allowed = false;
};

TEST(LocalPathArguments, RelativePathsAndNulAreRefusedByEveryCommand) {
  const std::vector<Row> rows{
      {"write_text_file", "path", {{"content", "x"}}},
      {"read_text_file", "path", Json::object()},
      {"delete_local", "path", Json::object()},
      {"list_local_dir", "path", Json::object(), true},
      {"upload_file", "localPath", {{"serverId", "s"}, {"remotePath", "/r"}}},
      {"download_file", "localPath", {{"serverId", "s"}, {"remotePath", "/r"}}},
      {"export_database", "savePath", {{"version", "10.11.6"}, {"dbName", "d"}}},
      {"import_database", "filePath", {{"version", "10.11.6"}, {"dbName", "d"}}},
      {"list_external_databases", "path", Json::object()},
      {"migrate_mysql_databases", "sourcePath", {{"dbNames", Json::array()}}},
      {"migrate_full_mysql_instance", "sourcePath", {{"version", "10.11.6"}}},
  };
  Invoker runner;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string prefix =
        "invalid args `" + std::string(row.key) + "` for command `" + row.command + "`: ";
    std::vector<std::string> relative{"..", ".", "x.json", "./a", "a/../b", "~/x"};
    if (!row.empty_allowed) relative.emplace_back("");
    for (const std::string& path : relative) {
      Json args = row.args;
      args[row.key] = path;
      EXPECT_EQ(runner.error(row.command, args),
                prefix + "invalid value: string \"" + path + "\", expected an absolute path");
    }
    Json args = row.args;
    args[row.key] = std::string("/tmp/a\0b", 8);
    const std::string error = runner.error(row.command, args);
    EXPECT_EQ(error.rfind(prefix + "invalid value: string ", 0), 0u) << error;
    EXPECT_NE(error.find(", expected a path without NUL"), std::string::npos) << error;
    args[row.key] = 7;
    EXPECT_EQ(runner.error(row.command, args),
              prefix + "invalid type: integer `7`, expected a string");
  }
}

}  // namespace
}  // namespace varnoke::test
