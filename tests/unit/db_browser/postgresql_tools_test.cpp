// PostgreSQL administration without a server: the text helpers, and the
// commands through the runner against stand-in tools that record their
// arguments and standard input and answer canned output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "db_browser/postgresql_tools.h"
#include "db_servers/postgresql_service.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "support/invoker.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

using db_browser::DatabaseInfo;

// A tool's output is cut into rows here without trimming or dropping anything, so later readers
// decide for themselves which rows are too short to use.
TEST(PostgresqlText, RowsAreCutAtLineFeedsAndTabs) {
  using Rows = std::vector<std::vector<std::string>>;
  // No output means no rows at all, not one row holding an empty field.
  EXPECT_EQ(db_browser::split_tool_rows(""), Rows{});
  EXPECT_EQ(db_browser::split_tool_rows("a\tb\n"), (Rows{{"a", "b"}}));
  // The CR before the first LF goes with the line end. The two tabs after "c" leave two empty
  // fields, the blank line becomes a row with one empty field, and "d" counts as a row although no
  // line feed follows it.
  EXPECT_EQ(db_browser::split_tool_rows("a\tb\r\nc\t\t\n\nd"),
            (Rows{{"a", "b"}, {"c", "", ""}, {""}, {"d"}}));
  // Only a CR right before a LF belongs to the line end.
  EXPECT_EQ(db_browser::split_tool_rows("a\rb\r"), (Rows{{"a\rb\r"}}));
}

TEST(PostgresqlText, DatabaseListReadsNumbersLeniently) {
  // Seven lines go in and five entries come out: the line with two fields and the blank one are
  // dropped, while a number that cannot be read only turns into 0 and keeps its entry. The name
  // loses its surrounding spaces, and "8,5" shows that a decimal comma is accepted like a point.
  const auto list = db_browser::database_infos_from(
      " shop \t3\t8,5\n"
      "postgres\t+12\t7.25\n"
      "neg\t-1\tx\n"
      "big\t18446744073709551616\t1e3\n"
      "short\t1\n"
      "\n"
      "signs\t++1\t+2.5\n");
  // The checks below index the list directly, so a wrong size has to end the test here.
  ASSERT_EQ(list.size(), 5u);
  auto same = [](const DatabaseInfo& a, const char* name, uint64_t count, double size) {
    EXPECT_EQ(a.name, name);
    EXPECT_EQ(a.table_count, count) << name;
    EXPECT_DOUBLE_EQ(a.size_mb, size) << name;
  };
  same(list[0], "shop", 3, 8.5);
  same(list[1], "postgres", 12, 7.25);
  // A negative count does not fit the unsigned field and "x" is no number, so both become 0.
  same(list[2], "neg", 0, 0);
  // 18446744073709551616 is 2^64, one more than a uint64_t can hold. It gives 0 rather than
  // wrapping or sticking at the maximum. The size accepts exponents, so 1e3 is 1000.
  same(list[3], "big", 0, 1000);
  // One leading plus sign is allowed, as in "+12" and "+2.5", but "++1" is not a number.
  same(list[4], "signs", 0, 2.5);
}

TEST(PostgresqlText, DatabaseNameIsQuotedForTheConnectionString) {
  // Without the backslash the quote in the name would end the value, and "host=evil" would be read
  // as a connection setting of its own.
  EXPECT_EQ(db_browser::dbname_conninfo("x' host=evil"), "dbname='x\\' host=evil'");
  // The backslash is itself the escape character inside the quotes, so it has to be doubled to
  // stay part of the name.
  EXPECT_EQ(db_browser::dbname_conninfo("a\\b"), "dbname='a\\\\b'");
}

// A version folder whose psql, createdb and dropdb append their arguments
// (NUL-separated, one record per run) to <dir>/log, copy their standard
// input to <dir>/stdin, print <dir>/out and <dir>/err and exit with the
// code in <dir>/code.
class FakeTools {
 public:
  FakeTools() {
    const fs::path bin = platform::layout::postgresql_versions_dir(site.data) / "15.4/bin";
    fs::create_directories(bin);
    for (const char* tool : {"psql", "createdb", "dropdb"}) {
      // printf repeats its format for each argument, which puts a NUL after every one, and the
      // line feed then closes the record. The log is appended to, while the stdin file is
      // overwritten by each run. Reading standard input to its end means the tool finishes only
      // once its caller has closed that input.
      write_file(bin / tool,
                 "#!/bin/sh\n"
                 "d=" +
                     dir_.string() +
                     "\n"
                     "{ printf '%s\\0' \"${0##*/}\" \"$@\"; printf '\\n'; } >> \"$d/log\"\n"
                     "cat > \"$d/stdin\"\n"
                     "[ -f \"$d/out\" ] && cat \"$d/out\"\n"
                     "[ -f \"$d/err\" ] && cat \"$d/err\" >&2\n"
                     "exit $(cat \"$d/code\" 2>/dev/null || echo 0)\n");
      fs::permissions(bin / tool, fs::perms::owner_all);
    }
  }

  // The installation whose data folder holds the tools.
  const TestInstall site{"pg-tools"};

  // The canned answer stays in force for every later run until the next call. All three files are
  // rewritten each time, so an error text or exit code set for one check does not leak into the
  // following one.
  void answer(const std::string& out, const std::string& err = "", int code = 0) {
    write_file(dir_ / "out", out);
    write_file(dir_ / "err", err);
    write_file(dir_ / "code", std::to_string(code));
  }
  // The runs so far, each the tool's name and its arguments; forgotten after.
  std::vector<std::vector<std::string>> runs() {
    std::vector<std::vector<std::string>> out;
    // The log exists only once a tool has run since the last call, so a missing file means no
    // runs.
    if (!fs::exists(dir_ / "log")) return out;
    const std::string log = read_file(dir_ / "log");
    // Removing the log is what makes each call report only the runs since the one before. A check
    // that skips this call leaves its runs to be counted by the next.
    fs::remove(dir_ / "log");
    std::vector<std::string> run;
    size_t start = 0;
    while (start < log.size()) {
      // A line feed ends a record only where an argument would start. Inside an argument it is
      // kept, because the search below goes on to the NUL; this lets multi-line SQL through. For
      // example "createdb\0--\0x\0\n" gives one run of three texts.
      if (log[start] == '\n') {
        out.push_back(std::move(run));
        // A moved-from vector has no guaranteed content, so it is emptied before the next record
        // is collected.
        run.clear();
        ++start;
        continue;
      }
      size_t end = log.find('\0', start);
      run.push_back(log.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // Holds the input of the latest run only.
  std::string input() const { return read_file(dir_ / "stdin"); }

  Invoker::Options options() const { return site.options(); }

 private:
  // Initialised from site, so it must stay declared after it: members are built in declaration
  // order.
  const fs::path dir_ = site.root.path();  // what the tools record and answer
};

using Args = std::vector<std::string>;

TEST(PostgresqlTools, ArgumentsKeepNamesFromBecomingOptions) {
  FakeTools tools;
  Invoker runner(tools.options());
  const Json version = "15.4";
  const Args connection = {"-U", "postgres", "-h", "localhost"};

  tools.answer("id\tname\n1\ta\n");
  EXPECT_EQ(runner.value("get_postgresql_table_data", {{"version", version},
                                                       {"dbName", "x' host=evil"},
                                                       {"tableName", "we\"ird"},
                                                       {"limit", 50},
                                                       {"offset", 100}}),
            "id\tname\n1\ta\n");
  Args data = {"psql", "-X"};
  data.insert(data.end(), connection.begin(), connection.end());
  // Each name is quoted for the place it lands in: the database name as a connection string value,
  // the table name as an SQL identifier whose inner double quote is doubled.
  data.insert(data.end(), {"-A", "-F", "\t", "-P", "footer=off", "-d", "dbname='x\\' host=evil'",
                           "-c", "SELECT * FROM \"we\"\"ird\" LIMIT 50 OFFSET 100;"});
  EXPECT_EQ(tools.runs(), std::vector<Args>{data});

  tools.answer("");
  EXPECT_EQ(runner.value("create_postgresql_database",
                         {{"version", version}, {"dbName", "--maintenance-db=x"}}),
            "Đã tạo Database '--maintenance-db=x' thành công!");
  EXPECT_EQ(runner.value("drop_postgresql_database", {{"version", version}, {"dbName", "-x"}}),
            "Đã xóa Database '-x' thành công!");
  Args create = {"createdb"}, drop = {"dropdb"};
  // The "--" ends option parsing, so a name that starts with a dash reaches the tool as a name.
  for (Args* a : {&create, &drop}) {
    a->insert(a->end(), connection.begin(), connection.end());
    a->push_back("--");
  }
  create.push_back("--maintenance-db=x");
  drop.push_back("-x");
  // The log was not read between the two commands, so both runs appear, in the order they were
  // made.
  EXPECT_EQ(tools.runs(), (std::vector<Args>{create, drop}));

  // The system databases are refused before any tool runs; other spellings
  // go to dropdb.
  for (const char* name : {"postgres", "template1"}) {
    EXPECT_EQ(runner.error("drop_postgresql_database", {{"version", version}, {"dbName", name}}),
              "Không thể xóa database hệ thống (postgres hoặc template1)!");
  }
  EXPECT_TRUE(tools.runs().empty());
  runner.value("drop_postgresql_database", {{"version", version}, {"dbName", "Postgres"}});
  EXPECT_EQ(tools.runs().size(), 1u);

  // A NUL would cut the name short in the tool's arguments.
  EXPECT_EQ(runner.error("create_postgresql_database",
                         {{"version", version}, {"dbName", std::string("a\0b", 3)}}),
            "Invalid argument (os error 22)");
  EXPECT_TRUE(tools.runs().empty());
  EXPECT_EQ(runner.finish(), 0);
}

TEST(PostgresqlTools, FreeQueryGoesThroughStandardInputAndStopsOnErrors) {
  FakeTools tools;
  Invoker runner(tools.options());
  const Json args = {{"version", "15.4"}, {"dbName", "shop"}, {"query", "SELECT 1;\nSELECT 2;"}};

  tools.answer("?column?\n1\n?column?\n2\n");
  EXPECT_EQ(runner.value("execute_postgresql_query", args), "?column?\n1\n?column?\n2\n");
  // The query text travels only through standard input and does not appear among the arguments
  // checked next.
  EXPECT_EQ(tools.input(), "SELECT 1;\nSELECT 2;");
  // By default psql carries on after a failed statement read from its input. ON_ERROR_STOP makes
  // it stop there and exit with 3, the code the failing answer below uses.
  EXPECT_EQ(tools.runs(), (std::vector<Args>{{"psql", "-X", "-U", "postgres", "-h", "localhost",
                                              "-q", "-v", "ON_ERROR_STOP=1", "-A", "-F", "\t", "-P",
                                              "footer=off", "-d", "dbname='shop'"}}));

  // Output made up only of blanks, tabs and line feeds counts as none, and the success message is
  // answered in its place.
  tools.answer(" \n\t\n");
  EXPECT_EQ(runner.value("execute_postgresql_query", args), "Thực thi thành công!");

  // A failing run answers its standard error unchanged, whatever it printed.
  tools.answer("partial\n", "psql:<stdin>:2: ERROR:  table \"nope\" does not exist\n", 3);
  EXPECT_EQ(runner.error("execute_postgresql_query", args),
            "psql:<stdin>:2: ERROR:  table \"nope\" does not exist\n");
  EXPECT_EQ(runner.finish(), 0);
}

TEST(PostgresqlTools, ListsAreReadFromTheToolsOutput) {
  FakeTools tools;
  Invoker runner(tools.options());
  const Json version = "15.4";

  tools.answer("postgres\t2\t7,5\nshop\t0\t8.25\n");
  EXPECT_EQ(runner.value("get_postgresql_databases", {{"version", version}}),
            Json::parse(R"([{"name":"postgres","table_count":2,"size_mb":7.5},
                            {"name":"shop","table_count":0,"size_mb":8.25}])"));
  const auto runs = tools.runs();
  ASSERT_EQ(runs.size(), 1u);
  // Only the leading options and the last argument are pinned down, which leaves the SQL text free
  // to change.
  EXPECT_EQ(Args(runs[0].begin(), runs[0].begin() + 10),
            (Args{"psql", "-X", "-U", "postgres", "-h", "localhost", "-t", "-A", "-F", "\t"}));
  EXPECT_EQ(runs[0].back(), "postgres");

  tools.answer("a b\t12\t16\nshort\t1\n\"q\"\t-1\t0.5\n");
  // Row counts and sizes of tables stay text just as psql printed them, so "-1" survives here
  // while the database list would turn it into 0. The row with two fields is dropped.
  EXPECT_EQ(runner.value("get_postgresql_tables", {{"version", version}, {"dbName", "shop"}}),
            Json::parse(R"([{"name":"a b","rows":"12","size_kb":"16"},
                            {"name":"\"q\"","rows":"-1","size_kb":"0.5"}])"));
  // Discards the run of the table list, so that the structure query below is the only one
  // recorded.
  tools.runs();

  tools.answer(
      "id\tinteger\tNO\t\tnextval('t_id_seq'::regclass)\t\n"
      "note\ttext\tYES\t\t\t\n"
      "n\ttext\tYES\t\tNULL\t\n");
  // An empty default and the text NULL both come back as a JSON null, while the other empty
  // columns stay empty texts.
  EXPECT_EQ(runner.value("get_postgresql_table_structure",
                         {{"version", version}, {"dbName", "shop"}, {"tableName", "it's"}}),
            Json::parse(R"J([
              {"field":"id","type_name":"integer","null":"NO","key":"",
               "default":"nextval('t_id_seq'::regclass)","extra":""},
              {"field":"note","type_name":"text","null":"YES","key":"","default":null,"extra":""},
              {"field":"n","type_name":"text","null":"YES","key":"","default":null,"extra":""}])J"));
  const auto structure = tools.runs();
  ASSERT_EQ(structure.size(), 1u);
  // The table name is an SQL text value here, not an identifier, so its single quote is the one
  // that gets doubled.
  EXPECT_NE(structure[0].back().find("WHERE table_name = 'it''s'\n"), std::string::npos);

  // An error of psql is its standard error, unchanged.
  tools.answer("", "psql: error: connection refused\n", 2);
  EXPECT_EQ(runner.error("get_postgresql_databases", {{"version", version}}),
            "psql: error: connection refused\n");
  EXPECT_EQ(runner.finish(), 0);
}

TEST(PostgresqlTools, VersionsThatNameNoFolderFindNoTool) {
  FakeTools tools;
  Invoker runner(tools.options());
  // "15.4/../15.4" would lead to the folder that really holds the tools, yet it is turned down
  // because a version must be a plain folder name. "16" is a plain name that is simply not
  // installed.
  for (const char* version : {"..", ".", "", "15.4/../15.4", "a\\b", "C:", "16"}) {
    EXPECT_EQ(runner.error("get_postgresql_tables", {{"version", version}, {"dbName", "x"}}),
              "Không tìm thấy công cụ PostgreSQL: psql")
        << version;
    EXPECT_EQ(runner.error("create_postgresql_database", {{"version", version}, {"dbName", "x"}}),
              "Không tìm thấy công cụ PostgreSQL: createdb")
        << version;
  }
  EXPECT_EQ(runner.error("drop_postgresql_database", {{"version", ".."}, {"dbName", "x"}}),
            "Không tìm thấy công cụ PostgreSQL: dropdb");
  EXPECT_TRUE(tools.runs().empty());
  EXPECT_EQ(runner.finish(), 0);
}

TEST(PostgresqlTools, ToolsOnlyInTheInstallFolderAreUsed) {
  FakeTools tools;
  const fs::path data_bin = platform::layout::postgresql_versions_dir(tools.site.data) / "15.4";
  const fs::path install = platform::layout::postgresql_versions_dir(tools.site.install);
  fs::create_directories(install);
  // Moves the whole version, so nothing is left to find in the data folder. The scripts carry the
  // absolute path of their log, so they still record to the same place.
  fs::rename(data_bin, install / "15.4");
  Invoker runner(tools.options());
  tools.answer("");
  EXPECT_EQ(runner.value("create_postgresql_database", {{"version", "15.4"}, {"dbName", "x"}}),
            "Đã tạo Database 'x' thành công!");
  EXPECT_EQ(tools.runs().size(), 1u);
  EXPECT_EQ(runner.finish(), 0);
}

// The port is read from the process that the cluster's postmaster.pid names
// only when the scan would count that process as our server: a file that a
// crash left behind may name a PID that another program has been given since,
// started with a command line that looks like the server's.
TEST(PostgresqlTools, PostmasterPidCountsOnlyForOurServerProgram) {
  FakeTools tools;
  const fs::path cluster = db_servers::postgresql_data_dir(tools.site.data, "15.4");
  fs::create_directories(cluster);
  const fs::path ours =
      platform::layout::postgresql_versions_dir(tools.site.data) / "15.4/bin/postgres";
  const fs::path elsewhere = tools.site.root / "elsewhere/postgres";
  fs::create_directories(elsewhere.parent_path());
  // All three rows below run the same shell, so what differs is the path it is started by. The
  // link outside the versions folder shows that being called "postgres" is not enough.
  fs::create_symlink("/bin/sh", ours);
  fs::create_symlink("/bin/sh", elsewhere);
  // The port reaches createdb only when the process is accepted as the server; otherwise no "-p"
  // is passed at all.
  const Args with_port = {"createdb", "-U", "postgres", "-h", "localhost", "-p", "5999", "--", "x"};
  const Args without_port = {"createdb", "-U", "postgres", "-h", "localhost", "--", "x"};
  struct Row {
    fs::path program;
    const Args& expected;
  };
  for (const Row& row :
       {Row{ours, with_port}, Row{"/bin/sh", without_port}, Row{elsewhere, without_port}}) {
    // A shell that waits on its input, its arguments those of a server of
    // the cluster.
    platform::Command command{row.program.string(),
                              {"-c", "read x", "postgres", "-D", cluster.string(), "-p", "5999"}};
    // The open pipe keeps the shell waiting in its read, so the PID still names a live process
    // when the runner looks it up.
    command.pipe_stdin = true;
    auto process = platform::spawn(std::move(command));
    ASSERT_TRUE(process.ok()) << process.error();
    // The file gives the PID and the data folder but no port, so 5999 can only come from the
    // command line of the process. It is written after the spawn because the PID is not known
    // earlier.
    write_file(cluster / "postmaster.pid",
               std::to_string(process->pid()) + "\n" + cluster.string() + "\n");
    Invoker runner(tools.options());
    tools.answer("");
    runner.value("create_postgresql_database", {{"version", "15.4"}, {"dbName", "x"}});
    // Reading the runs also clears them, so each row is compared with its own single run.
    EXPECT_EQ(tools.runs(), std::vector<Args>{row.expected}) << row.program;
    EXPECT_EQ(runner.finish(), 0);
  }
}

}  // namespace
}  // namespace varnoke::test
