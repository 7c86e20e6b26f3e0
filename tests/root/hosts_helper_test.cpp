// The hosts helper as the administrator runs it: its test build (which writes
// only a file under /run/varnoke-hosts-test/), directly as root, and behind a
// real pkexec and polkit with sync_vhosts run as the unprivileged test user.
// These tests need root; as anyone else they are skipped.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/process.h"
#include "support/invoker.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "vhosts/hosts_block.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

const fs::path kHosts = VARNOKE_HOSTS_HELPER_TEST_FILE;
const fs::path kHelper = VARNOKE_HOSTS_HELPER_TEST_PATH;
const fs::path kRecords = VARNOKE_HOSTS_HELPER_TEST_RECORD_DIR;
constexpr const char* kTestUser = "varnoke-test";
// Where the fixture installs the test build for pkexec.
constexpr const char* kInstalledHelper =
    "/usr/local/libexec/varnoke-test/varnoke-hosts-helper-test";
const std::string kRefusedPrefix =
    "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: ";

struct HelperRun {
  int code = -1;
  std::string err;
};

HelperRun run_helper(const std::string& input, std::vector<std::string> args = {}) {
  platform::Command command;
  command.program = kHelper.string();
  command.args = std::move(args);
  platform::RunOptions options;
  options.input = input;
  options.timeout = 60s;
  auto ran = platform::run(std::move(command), options);
  if (!ran) return {-1, ran.error()};
  return {ran->status.code, ran->err};
}

std::string names_json(const std::vector<std::string>& names) {
  return Json(names).dump();
}

std::string block(const std::vector<std::string>& names) {
  std::string text = "# === VARNOKE VHOSTS ===\n";
  for (const auto& name : names) text += "127.0.0.1 " + name + "\n";
  return text + "# === END VARNOKE VHOSTS ===\n";
}

// The folder of the test hosts file, root's alone, made and removed per test.
class HostsHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the hosts helper's tests run only as root";
    fs::create_directories(kHosts.parent_path());
    ::chmod(kHosts.parent_path().c_str(), 0755);
  }
  void TearDown() override {
    if (::geteuid() != 0) return;
    std::error_code ec;
    fs::remove_all(kHosts.parent_path(), ec);
    fs::remove_all(kRecords, ec);
  }
};

// A file bound over the test hosts file: the helper cannot rename over it, so
// it writes it in place. Nothing when this machine lets no one mount.
ScopedMount bind_over_hosts(const fs::path& source) {
  write_file(kHosts, "");
  return ScopedMount::bind(source, kHosts);
}

TEST_F(HostsHelper, RefusedInputWritesNothing) {
  using namespace std::string_literals;
  const std::string before = "127.0.0.1 localhost\n" + block({"old.test"});
  std::vector<std::string> many(10001, "a.test");
  const std::string label300(300, 'a');
  struct Case {
    std::string what;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"a blank", R"(["a b.test"])"},
      {"#", R"(["a.test#x"])"},
      {"CR/LF", R"(["a.test\r\n10.0.0.1 evil"])"},
      {"an escaped NUL", R"(["a.test\u0000x"])"},
      {"a raw NUL", "[\"a.test\0x\"]"s},
      {"an IPv4 address", R"(["127.0.0.1"])"},
      {"a short IPv4 form", R"(["0x7f.1"])"},
      {"a last label of digits", R"(["shop.2"])"},
      {"a 300-character label", names_json({label300 + ".test"})},
      {"an empty name", R"([""])"},
      {"a good name before a bad one", R"(["good.test", "bad name"])"},
      {"not a string", R"(["a.test", 1])"},
      {"not an array", R"({"names": ["a.test"]})"},
      {"an object without its stored names", R"({"block": ["a.test"]})"},
      {"an object with a third key", R"({"block": [], "stored": [], "x": []})"},
      {"an object whose block is no array", R"({"block": "a.test", "stored": []})"},
      {"a stored name that breaks the rule", R"({"block": ["a.test"], "stored": ["a b"]})"},
      {"a stored IPv4 address", R"({"block": [], "stored": ["127.1"]})"},
      {"more than 10,000 stored names", Json{{"block", Json::array()}, {"stored", many}}.dump()},
      {"no input", ""},
      {"broken JSON", R"(["a.test")"},
      {"ill-formed UTF-8", "[\"caf\xe9.test\"]"},
      {"more than 10,000 names", names_json(many)},
      {"more than 1 MiB", "[\"a.test\"" + std::string(1024 * 1024, ' ') + "]"},
  };
  write_file(kHosts, before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HelperRun run = run_helper(c.input);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_EQ(run.err.rfind("varnoke-hosts-helper: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(read_file(kHosts), before);
  }
  // No argument of any kind, a path least of all.
  const HelperRun with_path = run_helper(R"(["a.test"])", {"/etc/hosts"});
  EXPECT_EQ(with_path.code, 2);
  EXPECT_EQ(read_file(kHosts), before);
}

TEST_F(HostsHelper, WritesOnlyItsBlockKeepingForeignLinesModeAndOwner) {
  const std::string head = "127.0.0.1\tlocalhost\r\n# keep me \xe9\r\n";
  const std::string tail = "::1 ip6-localhost\r\n10.0.0.5 nas";
  write_file(kHosts, head +
                         "# === VARNOKE VHOSTS ===\r\n127.0.0.1 stale.test\r\n"
                         "# === END VARNOKE VHOSTS ===\r\n" +
                         tail);
  ASSERT_EQ(::chown(kHosts.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(kHosts.c_str(), 0640), 0);

  HelperRun run = run_helper(names_json({"a.test", "b-c_d.Test"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read_file(kHosts), head + tail + "\n" + block({"a.test", "b-c_d.Test"}));
  struct stat st {};
  ASSERT_EQ(::stat(kHosts.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);

  // The last site removed: the block is emptied, never refused.
  run = run_helper("[]");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read_file(kHosts), head + tail + "\n" + block({}));

  // A missing file is created readable by everyone, whatever the caller's mask.
  fs::remove(kHosts);
  const mode_t old_mask = ::umask(077);
  run = run_helper(names_json({"a.test"}));
  ::umask(old_mask);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(read_file(kHosts), block({"a.test"}));
  ASSERT_EQ(::stat(kHosts.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// After a begin marker without its end marker, or between the padding after
// a closed block and a lone end marker, the helper takes only lines of the
// names it is given (those of the block and the stored ones), never
// "localhost", and a last line cut before its line feed only when it starts
// one of them.
TEST_F(HostsHelper, AfterALoneMarkerOnlyLinesOfTheNamesGivenGo) {
  struct Case {
    const char* name;
    std::string before;
    std::string input;
    std::string after;
  };
  const std::string torn = "# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 ol";
  const std::string end = std::string(vhosts::kHostsBlockEnd) + "\n";
  const std::vector<Case> cases = {
      {"a plain array knows only the block's names", "127.0.0.1 localhost\n" + torn,
       names_json({"a.test"}),
       "127.0.0.1 localhost\n127.0.0.1 old.test\n127.0.0.1 ol\n" + block({"a.test"})},
      {"stored names count too", "127.0.0.1 localhost\n" + torn,
       R"({"block": ["a.test"], "stored": ["old.test"]})",
       "127.0.0.1 localhost\n" + block({"a.test"})},
      {"a name given nowhere stays",
       "# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 mybox\n",
       R"({"block": ["a.test"], "stored": ["old.test"]})",
       "127.0.0.1 old.test\n127.0.0.1 mybox\n" + block({"a.test"})},
      {"a whole last line that starts a given name stays",
       "# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 old\n",
       R"({"block": ["a.test"], "stored": ["old.test"]})",
       "127.0.0.1 old.test\n127.0.0.1 old\n" + block({"a.test"})},
      {"after a closed block, a line given nowhere before a lone end marker stays",
       block({"a.test"}) + "\n\n127.0.0.1 old.test\n127.0.0.1 mybox\n" + end,
       R"({"block": ["a.test"], "stored": ["old.test"]})",
       "\n\n127.0.0.1 old.test\n127.0.0.1 mybox\n" + block({"a.test"})},
      {"after a closed block, the lines of given names before a lone end marker go",
       block({"a.test"}) + "\n\nne.test\n127.0.0.1 old.test\n" + end,
       R"({"block": ["a.test"], "stored": ["gone.test", "old.test"]})", block({"a.test"})},
      {"localhost stays, even when given",
       "# === VARNOKE VHOSTS ===\n127.0.0.1 old.test\n127.0.0.1 localhost\n",
       R"({"block": ["localhost"], "stored": ["old.test", "localhost"]})",
       "127.0.0.1 old.test\n127.0.0.1 localhost\n" + block({"localhost"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kHosts, c.before);
    const HelperRun run = run_helper(c.input);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(read_file(kHosts), c.after);
  }
}

// A FIFO or a device at the hosts path would make the helper wait without
// end, or write the device as root: refused at once, left as it is.
TEST_F(HostsHelper, AHostsPathThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(::mkfifo(kHosts.c_str(), 0644), 0);
  HelperRun run = run_helper(names_json({"a.test"}));
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_EQ(run.err, "varnoke-hosts-helper: không ghi được " + kHosts.string() +
                         ": không phải là một file thường (có thể là FIFO hay thiết bị), nên "
                         "không đọc hay ghi nó.\n");
  EXPECT_TRUE(fs::is_fifo(kHosts));

  fs::remove(kHosts);
  fs::create_symlink("/dev/null", kHosts);
  run = run_helper(names_json({"a.test"}));
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(kHosts));
}

TEST_F(HostsHelper, WaitsForTheProgramsLockAndRunsOneAtATime) {
  const std::string foreign = "127.0.0.1 localhost\n";
  write_file(kHosts, foreign);
  {
    // While a sync of the program holds the hosts file's lock, the helper waits.
    std::optional<Result<base::FileLock>> lock(vhosts::lock_hosts_file(kHosts));
    ASSERT_TRUE(lock->ok()) << lock->error();
    platform::Command command;
    command.program = kHelper.string();
    command.pipe_stdin = true;
    auto child = platform::spawn(std::move(command));
    ASSERT_TRUE(child.ok()) << child.error();
    const std::string input = names_json({"waited.test"});
    ASSERT_EQ(::write(child->stdin_pipe().get(), input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    child->stdin_pipe().reset();
    EXPECT_FALSE(child->wait(500ms).has_value()) << "the helper did not wait for the lock";
    EXPECT_EQ(read_file(kHosts), foreign);
    lock.reset();
    auto status = child->wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->success());
    EXPECT_EQ(read_file(kHosts), foreign + block({"waited.test"}));
  }
  {
    // A lock held for longer than the helper waits (any reader of the file
    // may hold it): the helper gives up, says why, and the file stays.
    const std::string before = read_file(kHosts);
    std::optional<Result<base::FileLock>> lock(vhosts::lock_hosts_file(kHosts));
    ASSERT_TRUE(lock->ok()) << lock->error();
    const HelperRun run = run_helper(names_json({"late.test"}));
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_EQ(run.err, "varnoke-hosts-helper: không ghi được " + kHosts.string() + ": " +
                           vhosts::hosts_busy_text(kHosts) + "\n");
    EXPECT_EQ(read_file(kHosts), before);
  }
  // Many at once: each replaces the block whole, one after the other.
  std::vector<std::thread> threads;
  std::vector<HelperRun> runs(8);
  auto list = [](int n) {
    std::vector<std::string> names;
    for (int i = 0; i <= n * 3; ++i)
      names.push_back("r" + std::to_string(n) + "-" + std::to_string(i) + ".test");
    return names;
  };
  for (int n = 0; n < 8; ++n) {
    threads.emplace_back([&, n] { runs[n] = run_helper(names_json(list(n))); });
  }
  for (auto& t : threads) t.join();
  for (const HelperRun& run : runs) EXPECT_EQ(run.code, 0) << run.err;
  const std::string text = read_file(kHosts);
  bool one_list = text == foreign + block({"waited.test"});
  for (int n = 0; n < 8; ++n) one_list = one_list || text == foreign + block(list(n));
  EXPECT_TRUE(one_list) << text;
}

// A folder of records that cannot be made, or that root alone may not
// write, holds no record the helper could trust: a save by rename needs none
// and goes on; one that must go in place (a bind-mounted file) is refused,
// naming the folder, and the file stays.
TEST_F(HostsHelper, ARecordsFolderThatCannotBeUsedRefusesOnlyAWriteInPlace) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"a file in its place", [] { write_file(kRecords, ""); }},
      {"a folder others may write",
       [] {
         fs::create_directories(kRecords);
         ::chmod(kRecords.c_str(), 0770);
       }},
  };
  const std::string before = "127.0.0.1 localhost\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(kRecords, ec);
    c.make();
    write_file(kHosts, before);
    HelperRun run = run_helper(names_json({"a.test"}));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(read_file(kHosts), before + block({"a.test"}));

    TempDir outside("varnoke-bound-hosts");
    write_file(outside / "hosts", before);
    ScopedMount bound = bind_over_hosts(outside / "hosts");
    if (!bound.mounted())
      GTEST_SKIP() << "the write in place needs a bind mount: " << bound.why_not();
    run = run_helper(names_json({"b.test"}));
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find(kRecords.string()), std::string::npos) << run.err;
    EXPECT_EQ(read_file(outside / "hosts"), before);
  }
}

TEST_F(HostsHelper, AKillDuringTheWriteLeavesTheOldOrTheNewFile) {
  std::string old_text = "127.0.0.1 localhost\n";
  for (int i = 0; i < 2000; ++i)
    old_text += "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + " host" +
                std::to_string(i) + "\n";
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("site-" + std::to_string(i) + ".example.test");
  const std::string input = names_json(names);
  std::mt19937 random(12345);
  int killed = 0;
  for (int round = 0; round < 25; ++round) {
    write_file(kHosts, old_text);
    const std::string new_text = vhosts::rewrite_hosts_block(old_text, names);
    platform::Command command;
    command.program = kHelper.string();
    command.pipe_stdin = true;
    auto child = platform::spawn(std::move(command));
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_EQ(::write(child->stdin_pipe().get(), input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    child->stdin_pipe().reset();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    (void)child->kill(SIGKILL);
    auto status = child->wait(10s);
    ASSERT_TRUE(status.has_value());
    if (status->signal == SIGKILL) ++killed;
    const std::string now = read_file(kHosts);
    ASSERT_TRUE(now == old_text || now == new_text)
        << "round " << round << ": a file of " << now.size() << " bytes";
  }
  EXPECT_GT(killed, 0) << "no run was stopped part-way";
  // What killed writes left behind goes with the next write.
  ASSERT_EQ(run_helper("[]").code, 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(kHosts.parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"hosts"});
}

// The fixture script: a system bus and polkitd when none runs, the test
// action for the installed test build, a rule that allows the test user.
platform::Completed fixture(const std::vector<std::string>& args) {
  platform::Command command;
  command.program = (source_dir() / "tests/support/hosts-helper-fixture").string();
  command.args = args;
  platform::RunOptions options;
  options.timeout = 60s;
  auto ran = platform::run(std::move(command), options);
  if (!ran) {
    ADD_FAILURE() << ran.error();
    return {};
  }
  return std::move(ran).value();
}

class ThroughPkexec : public HostsHelper {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    state_ = std::make_unique<TempDir>("varnoke-polkit");
    auto up = fixture({"up", state_->path().string(), kHelper.string()});
    if (!up.success()) {
      ADD_FAILURE() << "the polkit fixture did not start: " << up.out << up.err;
      failed_ = true;
    }
  }
  static void TearDownTestSuite() {
    if (!state_) return;
    auto down = fixture({"down", state_->path().string()});
    EXPECT_TRUE(down.success()) << down.out << down.err;
    state_.reset();
  }
  void SetUp() override {
    HostsHelper::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(failed_);
    // A home for the test user's program, which it may enter.
    work_ = std::make_unique<TempDir>("varnoke-pkexec");
    const fs::path& w = work_->path();
    fs::create_directories(w / "data");
    fs::create_directories(w / "home");
    fs::create_directories(w / "www");
    fs::copy_file(invoke_path(), w / "varnoke-invoke");
    const passwd* user = ::getpwnam(kTestUser);
    ASSERT_NE(user, nullptr);
    for (const auto& entry : fs::recursive_directory_iterator(w)) {
      ASSERT_EQ(::chown(entry.path().c_str(), user->pw_uid, user->pw_gid), 0);
    }
    ASSERT_EQ(::chown(w.c_str(), user->pw_uid, user->pw_gid), 0);
    ::chmod(w.c_str(), 0755);
    write_file(kHosts, "127.0.0.1 localhost\n");
    ::chmod(kHosts.c_str(), 0644);
  }

  fs::path list_file() const { return app_data_dir(work_->path() / "data") / "vhosts.json"; }
  fs::path conf_file() const { return app_data_dir(work_->path() / "data") / "httpd-vhosts.conf"; }

  // sync_vhosts as the test user, its hosts file the test build's.
  Json sync_as_test_user(const Json& vhosts) {
    const fs::path& w = work_->path();
    platform::Command command;
    command.program = "runuser";
    command.args = {"-u",
                    kTestUser,
                    "--",
                    "env",
                    "-i",
                    "PATH=/usr/local/bin:/usr/bin:/bin",
                    "HOME=" + (w / "home").string(),
                    "XDG_DATA_HOME=" + (w / "data").string(),
                    "VARNOKE_HOSTS_FILE=" + kHosts.string(),
                    std::string("VARNOKE_HOSTS_HELPER=") + kInstalledHelper,
                    (w / "varnoke-invoke").string(),
                    "--install-dir",
                    w.string()};
    command.cwd = w;
    const Json call{
        {"id", 1},
        {"cmd", "sync_vhosts"},
        {"args", {{"vhosts", vhosts}, {"port", 8080}, {"documentRoot", (w / "www").string()}}}};
    platform::RunOptions options;
    options.input = call.dump() + "\n";
    options.timeout = 120s;
    auto ran = platform::run(std::move(command), options);
    if (!ran) return Json{{"ok", false}, {"error", ran.error()}};
    for (std::string_view line : base::split_lines(ran->out)) {
      Json answer = Json::parse(line, nullptr, false);
      if (answer.is_object() && answer.contains("id")) return answer;
    }
    return Json{{"ok", false}, {"error", "no answer: " + ran->out + ran->err}};
  }

  static Json site(const std::string& id, const std::string& hostname) {
    return Json{{"id", id},
                {"hostname", hostname},
                {"path", "/srv/" + id},
                {"active", true},
                {"php_version", nullptr}};
  }

  static inline std::unique_ptr<TempDir> state_;
  static inline bool failed_ = false;
  std::unique_ptr<TempDir> work_;
};

TEST_F(ThroughPkexec, TheTestUserWritesTheBlockThroughTheHelperAndARefusalChangesNothing) {
  const Json one = Json::array({site("1", "shop.test")});
  Json answer = sync_as_test_user(one);
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(read_file(kHosts), "127.0.0.1 localhost\n" + block({"shop.test"}));
  struct stat st {};
  ASSERT_EQ(::stat(kHosts.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the file stays root's";

  // Refused: the error says so, and the list, the Apache file and the hosts
  // file are all as before.
  const std::string list_before = read_file(list_file());
  const std::string conf_before = read_file(conf_file());
  const std::string hosts_before = read_file(kHosts);
  auto deny = fixture({"deny", state_->path().string()});
  ASSERT_TRUE(deny.success()) << deny.err;
  Json two = one;
  two.push_back(site("2", "blog.test"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    answer = sync_as_test_user(two);
    ASSERT_FALSE(answer["ok"].get<bool>()) << answer.dump();
    const std::string error = answer["error"].get<std::string>();
    EXPECT_EQ(error.rfind(kRefusedPrefix + "không được cấp quyền quản trị", 0), 0u) << error;
    EXPECT_EQ(read_file(list_file()), list_before);
    EXPECT_EQ(read_file(conf_file()), conf_before);
    EXPECT_EQ(read_file(kHosts), hosts_before);
  }

  // Allowed again: the retry adds the site once.
  auto allow = fixture({"allow", state_->path().string()});
  ASSERT_TRUE(allow.success()) << allow.err;
  answer = sync_as_test_user(two);
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(read_file(kHosts), "127.0.0.1 localhost\n" + block({"shop.test", "blog.test"}));
  EXPECT_EQ(Json::parse(read_file(list_file())), two);
}

// The program hands the helper the names of its stored list too: after a
// stopped write cut our block short, the lines of a site the save removes
// go, and the user's own stay.
TEST_F(ThroughPkexec, ABlockCutShortLosesOnlyTheStoredSitesLines) {
  Json answer = sync_as_test_user(Json::array({site("1", "shop.test")}));
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  const std::string torn = "# === VARNOKE VHOSTS ===\n127.0.0.1 shop.test\n127.0.0.1 sh";
  write_file(kHosts, "127.0.0.1 localhost\n" + torn);
  answer = sync_as_test_user(Json::array({site("2", "blog.test")}));
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(read_file(kHosts), "127.0.0.1 localhost\n" + block({"blog.test"}));

  write_file(kHosts, "# === VARNOKE VHOSTS ===\n127.0.0.1 blog.test\n127.0.0.1 mybox\n");
  answer = sync_as_test_user(Json::array({site("2", "blog.test")}));
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(read_file(kHosts), "127.0.0.1 blog.test\n127.0.0.1 mybox\n" + block({"blog.test"}));
}

// A stand-in in the installed test build's place, for as long as it lives.
class InstalledStandIn {
 public:
  explicit InstalledStandIn(const std::string& script) {
    fs::rename(kInstalledHelper, aside_);
    write_file(kInstalledHelper, script);
    fs::permissions(kInstalledHelper, fs::perms(0755));
  }
  ~InstalledStandIn() {
    std::error_code ec;
    fs::rename(aside_, kInstalledHelper, ec);
  }
  InstalledStandIn(const InstalledStandIn&) = delete;
  InstalledStandIn& operator=(const InstalledStandIn&) = delete;

 private:
  const std::string aside_ = std::string(kInstalledHelper) + ".aside";
};

// A helper installed by an earlier version reads the plain array alone: it
// goes on writing the block, and when a torn block needs the stored names it
// refuses the object. The save then says the helper is older than the
// program, names the set-up command, and changes nothing.
TEST_F(ThroughPkexec, AnOlderHelperIsNamedAndNothingChanges) {
  InstalledStandIn older(
      "#!/bin/sh\n"
      "input=$(cat)\n"
      "case \"$input\" in \"[\"*) printf '%s' \"$input\" | '" +
      kHelper.string() +
      "'; exit $? ;; esac\n"
      "echo 'varnoke-hosts-helper: stdin phải là một mảng JSON các tên miền.' >&2\n"
      "exit 2\n");
  Json answer = sync_as_test_user(Json::array({site("1", "shop.test")}));
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(read_file(kHosts), "127.0.0.1 localhost\n" + block({"shop.test"}));

  const std::string torn =
      "127.0.0.1 localhost\n# === VARNOKE VHOSTS ===\n127.0.0.1 shop.test\n127.0.0.1 sh";
  write_file(kHosts, torn);
  const std::string list_before = read_file(list_file());
  const std::string conf_before = read_file(conf_file());
  answer = sync_as_test_user(Json::array({site("2", "blog.test")}));
  ASSERT_FALSE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(answer["error"].get<std::string>(),
            kRefusedPrefix + "chương trình ghi file hosts với quyền quản trị đã cài (" +
                kInstalledHelper +
                ") cũ hơn bản Varnoke này nên không đọc được danh sách tên Varnoke gửi; file "
                "hosts chưa được sửa. Chạy \"sudo make deps\" một lần trong thư mục mã nguồn "
                "Varnoke (xem README) để cài bản mới.");
  EXPECT_EQ(read_file(kHosts), torn);
  EXPECT_EQ(read_file(list_file()), list_before);
  EXPECT_EQ(read_file(conf_file()), conf_before);
}

// The helper's writes in place are recorded in its own folder of root's:
// on a bind-mounted file the record goes once the write is whole, and a
// write stopped at any of these bytes is put right by the next save through
// pkexec, which gives exactly the file a save that never stopped gives.
TEST_F(ThroughPkexec, AStoppedWriteInPlaceIsPutRightFromTheHelpersRecord) {
  const fs::path record = base::hosts_write_record(kRecords, kHosts);
  const Json one = Json::array({site("1", "shop.test")});
  const Json two = Json::array({site("1", "shop.test"), site("2", "a-much-longer-name.test")});
  std::string not_bound;  // why the helper's own write in place could not run
  {
    TempDir outside("varnoke-bound-hosts");
    write_file(outside / "hosts", "127.0.0.1 localhost\n");
    ::chmod((outside / "hosts").c_str(), 0644);
    ScopedMount bound = bind_over_hosts(outside / "hosts");
    not_bound = bound.why_not();
    if (bound.mounted()) {  // where this machine lets root mount
      const Json answer = sync_as_test_user(two);
      ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
      EXPECT_EQ(read_file(outside / "hosts"),
                "127.0.0.1 localhost\n" + block({"shop.test", "a-much-longer-name.test"}));
      EXPECT_TRUE(fs::is_directory(kRecords));
      EXPECT_FALSE(fs::exists(record)) << "the record goes once the write is whole";
    }
  }

  write_file(kHosts, "127.0.0.1 localhost\n");
  const std::string old_text = "127.0.0.1 localhost\n" + block({"shop.test"});
  const std::string whole =
      "127.0.0.1 localhost\n" + block({"shop.test", "a-much-longer-name.test"});
  const std::vector<uint64_t> stops = {
      0, 25, old_text.size() - 3, old_text.size() + 4, whole.size(), whole.size() + 1};
  for (const uint64_t stop : stops) {
    SCOPED_TRACE("stopped after " + std::to_string(stop) + " bytes");
    ASSERT_TRUE(sync_as_test_user(one)["ok"].get<bool>());
    ASSERT_EQ(read_file(kHosts), old_text);
    // The helper's save of the longer list, stopped: the same code, its record.
    ASSERT_FALSE(
        vhosts::replace_hosts_block(kHosts, {"shop.test", "a-much-longer-name.test"}, {},
                                    {.record = record, .in_place = true, .stop_after = stop})
            .ok());
    ASSERT_TRUE(fs::exists(record));
    const Json answer = sync_as_test_user(two);
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(read_file(kHosts), whole);
    EXPECT_FALSE(fs::exists(record));
  }
  if (!not_bound.empty()) {
    GTEST_SKIP() << "the helper's own write in place on a bind-mounted file did not run: "
                 << not_bound;
  }
}

TEST_F(ThroughPkexec, AnotherUserIsRefused) {
  const std::string before = read_file(kHosts);
  platform::Command command;
  command.program = "runuser";
  command.args = {"-u", "nobody", "--", "pkexec", kInstalledHelper};
  command.cwd = "/";
  platform::RunOptions options;
  options.input = names_json({"evil.test"});
  options.timeout = 60s;
  auto ran = platform::run(std::move(command), options);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->status.code, 127) << ran->err;
  EXPECT_EQ(read_file(kHosts), before);
}

}  // namespace
}  // namespace varnoke::test
