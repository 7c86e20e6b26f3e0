// The command layer's texts, through the headless runner as the page sees them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/dispatcher.h"
#include "support/invoker.h"
#include "support/temp_dir.h"

namespace varnoke::test {
namespace {

struct Case {
  const char* cmd;
  const char* args;  // JSON
  const char* error;
};

std::string invalid(const std::string& key, const std::string& cmd, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
}

TEST(Dispatcher, RejectionTexts) {
  const std::vector<Case> cases = {
      {"start_postgresql", R"({"version":"15","port":70000})",
       "invalid args `port` for command `start_postgresql`: invalid value: integer `70000`, "
       "expected u16"},
      {"start_postgresql", R"({"version":"15","port":-1})",
       "invalid args `port` for command `start_postgresql`: invalid value: integer `-1`, expected "
       "u16"},
      {"start_postgresql", R"({"version":"15","port":5432.0})",
       "invalid args `port` for command `start_postgresql`: invalid type: floating point `5432.0`, "
       "expected u16"},
      {"start_postgresql", R"({"version":"15","port":1e2})",
       "invalid args `port` for command `start_postgresql`: invalid type: floating point `100.0`, "
       "expected u16"},
      {"start_postgresql", R"({"version":"15","port":"5432"})",
       "invalid args `port` for command `start_postgresql`: invalid type: string \"5432\", "
       "expected u16"},
      {"start_apache", R"({"documentRoot":"/x","port":70000,"phpVersion":"8.2"})",
       "invalid args `port` for command `start_apache`: invalid value: integer `70000`, expected "
       "u16"},
      {"read_config", R"({})",
       "invalid args `fileType` for command `read_config`: command read_config missing required "
       "key fileType"},
      {"read_config", R"({"fileType":"php","version":8})",
       "invalid args `version` for command `read_config`: invalid type: integer `8`, expected a "
       "string"},
      {"stop_service", R"({"serviceId":null})",
       "invalid args `serviceId` for command `stop_service`: invalid type: null, expected a "
       "string"},
      {"stop_service", R"({"serviceId":true})",
       "invalid args `serviceId` for command `stop_service`: invalid type: boolean `true`, "
       "expected a string"},
      {"stop_service", R"({"serviceId":["a"]})",
       "invalid args `serviceId` for command `stop_service`: invalid type: sequence, expected a "
       "string"},
      {"stop_service", R"({"serviceid":"mysql"})",
       "invalid args `serviceId` for command `stop_service`: command stop_service missing required "
       "key serviceId"},
      {"stop_service", R"([1,2])",
       "invalid args `serviceId` for command `stop_service`: command stop_service missing required "
       "key serviceId"},
      {"count_table_rows", R"({"version":"8"})",
       "invalid args `dbName` for command `count_table_rows`: command count_table_rows missing "
       "required key dbName"},
      {"toggle_php_extension", R"({"version":"8","extensionName":"gd","enabled":1})",
       "invalid args `enabled` for command `toggle_php_extension`: invalid type: integer `1`, "
       "expected a boolean"},
      {"save_php_settings", R"({"version":"8","settings":5})",
       "invalid args `settings` for command `save_php_settings`: invalid type: integer `5`, "
       "expected a map"},
      {"save_php_settings", R"({"version":"8","settings":[]})",
       "invalid args `settings` for command `save_php_settings`: invalid type: sequence, expected "
       "a map"},
      {"save_php_settings", R"({"version":"8","settings":{"a":1}})",
       "invalid args `settings` for command `save_php_settings`: invalid type: integer `1`, "
       "expected a string"},
      {"ssh_resize", R"({"sessionId":"s","cols":4294967296,"rows":1})",
       "invalid args `cols` for command `ssh_resize`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"local_terminal_resize", R"({"sessionId":"s","cols":70000,"rows":1})",
       "invalid args `cols` for command `local_terminal_resize`: invalid value: integer `70000`, "
       "expected u16"},
      {"migrate_mysql_databases", R"({"sourcePath":"/x","dbNames":"a"})",
       "invalid args `dbNames` for command `migrate_mysql_databases`: invalid type: string \"a\", "
       "expected a sequence"},
      {"migrate_mysql_databases", R"({"sourcePath":"/x","dbNames":["a",2]})",
       "invalid args `dbNames` for command `migrate_mysql_databases`: invalid type: integer `2`, "
       "expected a string"},
      {"download_mysql_version", R"({"version":"8.0"})",
       "invalid args `url` for command `download_mysql_version`: command download_mysql_version "
       "missing required key url"},
      {"stop_service", R"({"serviceId":"a\"b\n\\"})", nullptr},
      {"sync_vhosts", R"({"vhosts":{},"port":80,"documentRoot":"/x"})",
       "invalid args `vhosts` for command `sync_vhosts`: invalid type: map, expected a sequence"},
      {"sync_vhosts", R"({"vhosts":[5],"port":80,"documentRoot":"/x"})",
       "invalid args `vhosts` for command `sync_vhosts`: invalid type: integer `5`, expected "
       "struct Vhost"},
      {"sync_vhosts",
       R"({"vhosts":[{"id":"1","hostname":"a","path":"/p"}],"port":80,"documentRoot":"/x"})",
       "invalid args `vhosts` for command `sync_vhosts`: missing field `active`"},
      {"sync_vhosts",
       R"({"vhosts":[{"id":"1","hostname":"a","path":"/p","active":1}],"port":80,"documentRoot":"/x"})",
       "invalid args `vhosts` for command `sync_vhosts`: invalid type: integer `1`, expected a "
       "boolean"},
      {"sync_vhosts", R"({"vhosts":[["1","a","/p"]],"port":80,"documentRoot":"/x"})",
       "invalid args `vhosts` for command `sync_vhosts`: invalid length 3, expected struct Vhost "
       "with 5 elements"},
      {"sync_vhosts", R"({"vhosts":[["1","a","/p",true,null,1]],"port":80,"documentRoot":"/x"})",
       "invalid args `vhosts` for command `sync_vhosts`: invalid length 6, expected fewer elements "
       "in array"},
      {"add_server", R"({})",
       "invalid args `server` for command `add_server`: command add_server missing required key "
       "server"},
      {"add_server",
       R"({"server":{"id":"","name":"n","host":"h","port":null,"protocol":"ssh","username":"u"}})",
       "invalid args `server` for command `add_server`: invalid type: null, expected u16"},
      {"add_server",
       R"({"server":{"id":"","Name":"n","host":"h","port":22,"protocol":"ssh","username":"u"}})",
       "invalid args `server` for command `add_server`: missing field `name`"},
      {"add_server", R"({"server":["","n","h",22,"ssh","u",null,null]})",
       "invalid args `server` for command `add_server`: invalid length 8, expected struct "
       "ServerCredential with 9 elements"},
      {"add_server", R"({"server":"x"})",
       "invalid args `server` for command `add_server`: invalid type: string \"x\", expected "
       "struct ServerCredential"},
      {"add_server",
       R"({"server":{"id":"","name":"n","host":"h","port":65536,"protocol":"ssh","username":"u"}})",
       "invalid args `server` for command `add_server`: invalid value: integer `65536`, expected "
       "u16"},
      {"Start_apache", R"({})", "Command Start_apache not found"},
      {"start_apache ", R"({})", "Command start_apache  not found"},
      {"nope", R"({})", "Command nope not found"},
  };
  Invoker runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
    Json answer = runner.call(c.cmd, Json::parse(c.args));
    ASSERT_FALSE(answer["ok"].get<bool>()) << answer.dump();
    if (c.error != nullptr) {
      EXPECT_EQ(answer["error"].get<std::string>(), c.error);
    }
  }
}

TEST(Dispatcher, AcceptedValuesReachTheImplementation) {
  // Arguments that decode reach the implementation, whose own answer comes back.
  const std::vector<std::pair<const char*, const char*>> accepted = {
      {"ssh_resize", R"({"sessionId":"s","cols":4294967295,"rows":70000})"},
      {"read_config", R"({"fileType":"php","version":null})"},
      {"read_config", R"({"fileType":"php"})"},
      {"stop_service", R"({"serviceId":"","app":1,"extra":[1]})"},
      {"add_server",
       R"({"server":{"id":"","name":"n","host":"h","port":65535,"protocol":"ssh","username":"u","group":null,"other":{"x":1}}})"},
      {"add_server", R"({"server":["","n","h",22,"ssh","u",null,null,null]})"},
      {"sync_vhosts",
       R"({"vhosts":[{"id":"1","hostname":"a","path":"/p","active":true,"x":[]},["2","b","/q",false,null]],"port":80,"documentRoot":""})"},
  };
  Invoker runner;
  for (const auto& [cmd, args] : accepted) {
    SCOPED_TRACE(std::string(cmd) + " " + args);
    Json answer = runner.call(cmd, Json::parse(args));
    if (!answer["ok"].get<bool>()) {
      EXPECT_EQ(answer["error"].get<std::string>().rfind("invalid args", 0), std::string::npos)
          << answer.dump();
    }
  }
}

TEST(Dispatcher, PlatformKeyIgnoresItsArguments) {
  Invoker runner;
  EXPECT_EQ(runner.value("get_platform_key", Json::object()), "linux");
  EXPECT_EQ(runner.value("get_platform_key", Json{{"x", 1}}), "linux");
  EXPECT_EQ(runner.value("get_platform_key", nullptr), "linux");
}

// The 92 names are distinct, and exactly the long-running commands run as
// tasks (their answers come from a worker thread).
TEST(Catalogue, NamesAndTasks) {
  std::set<std::string_view> names;
  std::set<std::string_view> tasks;
  for (const auto& e : app::catalogue()) {
    names.insert(e.name);
    if (e.route == base::Route::Task) tasks.insert(e.name);
  }
  EXPECT_EQ(names.size(), 92u);
  EXPECT_EQ(app::catalogue().size(), 92u);
  const std::set<std::string_view> expected_tasks = {
      "migrate_mysql_databases",     "clear_mysql_password_config", "change_password",
      "migrate_full_mysql_instance", "force_reset_mysql_password",  "download_postgresql_version",
      "download_php_version",        "download_mysql_version"};
  EXPECT_EQ(tasks, expected_tasks);
}

// Every command with a required key, called with {}, names its first required
// key; and no catalogue name is ever "not found".
TEST(Catalogue, EmptyArgumentsNameTheFirstRequiredKey) {
  Invoker runner;
  for (const auto& e : app::catalogue()) {
    std::string_view first;
    for (const auto& a : e.args) {
      if (!a.key.empty() && !a.optional) {
        first = a.key;
        break;
      }
    }
    if (first.empty()) continue;
    std::string name(e.name);
    std::string key(first);
    EXPECT_EQ(runner.error(name, Json::object()),
              invalid(key, name, "command " + name + " missing required key " + key));
  }
}

TEST(Dispatcher, TasksAnswerLateAndOutOfOrder) {
  Invoker runner;
  // A task's decoding error arrives from its worker; a synchronous call sent
  // afterwards is answered as well, each exactly once.
  runner.send_line(R"({"id":"t","cmd":"download_mysql_version","args":{"version":"8"}})");
  runner.send_line(R"({"id":"s","cmd":"get_platform_key"})");
  std::map<std::string, Json> answers;
  for (int i = 0; i < 2; ++i) {
    auto line = runner.next_answer(std::chrono::seconds(30));
    ASSERT_TRUE(line.has_value());
    answers[(*line)["id"].get<std::string>()] = *line;
  }
  EXPECT_EQ(answers["s"]["value"], "linux");
  EXPECT_EQ(
      answers["t"]["error"],
      "invalid args `url` for command `download_mysql_version`: command download_mysql_version "
      "missing required key url");
  EXPECT_EQ(runner.finish(), 0);
  EXPECT_FALSE(runner.next_answer(std::chrono::milliseconds(50)).has_value());
}

// Calls dispatched in process with commands of the test's own: a gate that
// holds a command until the test opens it, and a log of the answers in the
// order they came.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Until a command waits here.
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool held_ = false;
};

class Answers {
 public:
  std::shared_ptr<base::Responder> responder(const std::string& id) {
    return std::make_shared<base::Responder>([this, id](const base::Answer& a) {
      std::lock_guard lock(mutex_);
      got_.emplace_back(id, a.ok ? a.value : Json("error: " + a.error_text()));
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    });
  }
  // The ids in the order answered, once `n` have come (30 s at most).
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= n; });
    std::vector<std::string> ids;
    for (const auto& [id, value] : got_) ids.push_back(id);
    return ids;
  }
  Json value_of(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& [i, v] : got_)
      if (i == id) return v;
    return nullptr;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> got_;
  std::vector<std::thread::id> threads_;
};

// A command of the test's own that waits at `gate` and answers `value`.
base::CommandEntry gated(base::Route route, Gate& gate, Json value) {
  return {
      "test_gated", route, {}, [&gate, value](base::Context&, const base::Caller&, const Json&) {
        gate.pass();
        return base::Answer::success(value);
      }};
}

TEST(Dispatcher, TasksAnswerInTheOrderTheyFinish) {
  app::App app(std::nullopt);
  Gate first_gate, second_gate;
  const auto first = gated(base::Route::Task, first_gate, "first");
  const auto second = gated(base::Route::Task, second_gate, "second");
  Answers answers;
  app::dispatch(first, app, Json::object(), answers.responder("first"));
  app::dispatch(second, app, Json::object(), answers.responder("second"));
  second_gate.open();
  EXPECT_EQ(answers.wait_for(1), std::vector<std::string>{"second"});
  first_gate.open();
  EXPECT_EQ(answers.wait_for(2), (std::vector<std::string>{"second", "first"}));
  app.tasks().wait_idle();
}

// The shell's way: a synchronous command that waits holds neither the
// caller nor a task; the synchronous calls sent after it are answered after
// it, in the order sent, from the worker; a failed one is answered as ever.
TEST(Dispatcher, SynchronousCallsWaitOnTheWorkerInTheOrderSent) {
  app::App app(std::nullopt);
  base::SerialWorker serial;
  Gate sync_gate, task_gate;
  task_gate.open();
  const auto waits = gated(base::Route::Sync, sync_gate, "waited");
  const auto task = gated(base::Route::Task, task_gate, "task");
  Answers answers;
  app::dispatch(waits, app, Json::object(), answers.responder("waits"), &serial);
  // The caller is free at once: more calls go in while the first waits.
  EXPECT_TRUE(app::invoke_handler(app, "get_platform_key", Json::object(), answers.responder("key"),
                                  &serial));
  EXPECT_TRUE(app::invoke_handler(app, "stop_service", Json::object(),
                                  answers.responder("bad args"), &serial));
  EXPECT_TRUE(app::invoke_handler(app, "stop_service", Json{{"serviceId", "nope"}},
                                  answers.responder("failed"), &serial));
  EXPECT_FALSE(
      app::invoke_handler(app, "nope", Json::object(), answers.responder("unknown"), &serial));
  app::dispatch(task, app, Json::object(), answers.responder("task"), &serial);
  // The task comes first, though sent last.
  EXPECT_EQ(answers.wait_for(1), std::vector<std::string>{"task"});
  EXPECT_EQ(serial.pending(), 4u);
  sync_gate.open();
  EXPECT_EQ(answers.wait_for(5),
            (std::vector<std::string>{"task", "waits", "key", "bad args", "failed"}));
  EXPECT_EQ(answers.value_of("key"), "linux");
  EXPECT_EQ(answers.value_of("bad args"),
            "error: invalid args `serviceId` for command `stop_service`: command stop_service "
            "missing required key serviceId");
  EXPECT_EQ(answers.value_of("failed"), "error: Service không hợp lệ");
  const auto threads = answers.threads();
  for (size_t i = 0; i < threads.size(); ++i) EXPECT_NE(threads[i], std::this_thread::get_id());
  EXPECT_EQ(threads[1], threads[2]);  // one worker for the synchronous calls
  EXPECT_TRUE(serial.finish(std::chrono::seconds(10)));
  app.tasks().wait_idle();
}

// Two windows, each with its own worker: a command that waits in one holds
// that window's later calls only; the other window's calls are answered
// meanwhile, and each window's calls keep the order it sent them in.
TEST(Dispatcher, WindowsWorkersDoNotWaitForEachOther) {
  app::App app(std::nullopt);
  base::SerialWorker busy_window, other_window;
  Gate gate;
  const auto waits = gated(base::Route::Sync, gate, "waited");
  Answers answers;
  app::dispatch(waits, app, Json::object(), answers.responder("busy: waits"), &busy_window);
  app::invoke_handler(app, "get_platform_key", Json::object(), answers.responder("busy: later"),
                      &busy_window);
  gate.wait_until_held();
  for (const char* id : {"other: 1", "other: 2", "other: 3"}) {
    app::invoke_handler(app, "get_platform_key", Json::object(), answers.responder(id),
                        &other_window);
  }
  EXPECT_EQ(answers.wait_for(3), (std::vector<std::string>{"other: 1", "other: 2", "other: 3"}));
  EXPECT_EQ(busy_window.pending(), 2u);
  gate.open();
  EXPECT_EQ(answers.wait_for(5), (std::vector<std::string>{"other: 1", "other: 2", "other: 3",
                                                           "busy: waits", "busy: later"}));
  EXPECT_TRUE(busy_window.finish(std::chrono::seconds(10)));
  EXPECT_TRUE(other_window.finish(std::chrono::seconds(10)));
}

// A window that closes while a slow call holds its later ones: what its page
// sent before the close still runs, in its order (a save is kept), the
// answers going nowhere the page could see; a call after it is refused.
TEST(Dispatcher, AClosedWindowsCallsStillRun) {
  TempDir dir("varnoke-closed-window");
  const std::string file = (dir / "notes.txt").string();
  app::App app(std::nullopt);
  base::SerialWorker window;
  Gate gate;
  const auto slow = gated(base::Route::Sync, gate, "listed");
  Answers answers;
  app::dispatch(slow, app, Json::object(), answers.responder("slow"), &window);
  for (const char* text : {"first", "second"}) {
    app::invoke_handler(app, "write_text_file", Json{{"path", file}, {"content", text}},
                        answers.responder(std::string("save: ") + text), &window);
  }
  gate.wait_until_held();
  window.close();
  app::invoke_handler(app, "get_platform_key", Json::object(), answers.responder("late"), &window);
  EXPECT_EQ(answers.value_of("late"), "error: the application is ending");
  gate.open();
  EXPECT_EQ(answers.wait_for(4),
            (std::vector<std::string>{"late", "slow", "save: first", "save: second"}));
  EXPECT_EQ(read_file(file), "second");
  EXPECT_TRUE(window.finish(std::chrono::seconds(10)));
}

// At the end, the calls sent still run within the bound and later ones are
// refused; a command that finishes within the bound is joined; past it, the
// calls not started are dropped unanswered and the one that runs is left to
// end with the process.
TEST(Dispatcher, WorkerAtTheEnd) {
  app::App app(std::nullopt);
  for (bool in_time : {true, false}) {
    SCOPED_TRACE(in_time ? "finishes in time" : "runs past the bound");
    auto gate = std::make_shared<Gate>();
    auto entry = std::make_shared<base::CommandEntry>(gated(base::Route::Sync, *gate, "done"));
    auto answers = std::make_shared<Answers>();
    base::SerialWorker serial;
    app::dispatch(*entry, app, Json::object(), answers->responder("running"), &serial);
    auto queued_responder = answers->responder("queued");
    std::weak_ptr<base::Responder> queued = queued_responder;  // held by the queued call only
    app::dispatch(*entry, app, Json::object(), std::move(queued_responder), &serial);
    gate->wait_until_held();
    std::thread opener;
    if (in_time) {
      opener = std::thread([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->open();
      });
    }
    EXPECT_EQ(serial.finish(in_time ? std::chrono::seconds(30) : std::chrono::milliseconds(100)),
              in_time);
    EXPECT_TRUE(queued.expired());
    app::dispatch(*entry, app, Json::object(), answers->responder("late"), &serial);
    EXPECT_EQ(answers->value_of("late"), "error: the application is ending");
    if (opener.joinable()) opener.join();
    gate->open();
    const std::vector<std::string> expected =
        in_time ? std::vector<std::string>{"running", "queued", "late"}
                : std::vector<std::string>{"late", "running"};
    EXPECT_EQ(answers->wait_for(expected.size()), expected);
    // A thread left behind has let go of the command once nothing is pending.
    while (serial.pending() != 0) std::this_thread::yield();
    EXPECT_EQ(answers->wait_for(expected.size()), expected);
  }
}

// Runs in a child: gives up the right to start threads, calls a task command
// and exits 0 when the call was answered at once with an error and no task
// is counted as running (the answer on standard error).
[[noreturn]] void call_task_without_threads() {
  // The limit does not bind root: the child gives up root first.
  if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
  rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(4);
  app::App app(std::nullopt);
  std::optional<base::Answer> got;
  auto responder = std::make_shared<base::Responder>([&](const base::Answer& a) { got = a; });
  bool handled =
      app::invoke_handler(app, "download_php_version", Json{{"version", "8.2"}}, responder);
  if (!handled || !got || got->ok || app.tasks().running() != 0) std::_Exit(5);
  app.tasks().wait_idle();
  std::fprintf(stderr, "answer: %s\n", got->error_text().c_str());
  std::_Exit(0);
}

// When the system starts no more threads, a task command is answered with
// the reason at once, and the count of running tasks goes back to zero.
TEST(Dispatcher, TaskWhoseThreadCannotStartAnswersAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_task_without_threads(), ::testing::ExitedWithCode(0),
              "answer: cannot start a task: Resource temporarily unavailable \\(os error 11\\)");
}

TEST(Runner, ProtocolLines) {
  Invoker runner;
  runner.send_line("not json");
  auto line = runner.next_answer(std::chrono::seconds(10));
  ASSERT_TRUE(line);
  EXPECT_TRUE((*line)["id"].is_null());
  EXPECT_FALSE((*line)["ok"].get<bool>());
  runner.send_line(R"({"id":[1,{"a":2}],"cmd":7})");
  line = runner.next_answer(std::chrono::seconds(10));
  ASSERT_TRUE(line);
  EXPECT_TRUE((*line)["id"].is_null());
  runner.send_line(R"({"id":{"k":"v"},"cmd":"get_platform_key"})");
  line = runner.next_answer(std::chrono::seconds(10));
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["id"], Json({{"k", "v"}}));
  EXPECT_EQ((*line)["value"], "linux");
  // Nesting far beyond the limit, in the id and in the arguments: an error
  // line each, and the runner serves the next line.
  const std::string deep_id = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_args = "{\"vhosts\":" + deep_id + "}";
  for (const std::string& deep : {R"({"id":)" + deep_id + R"(,"cmd":"get_platform_key"})",
                                  R"({"id":2,"cmd":"sync_vhosts","args":)" + deep_args + "}"}) {
    runner.send_line(deep);
    line = runner.next_answer(std::chrono::seconds(10));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, Json::parse(R"({"id":null,"ok":false,
                                     "error":"not a JSON call: nesting deeper than 512 levels"})"));
    runner.send_line(R"({"id":3,"cmd":"get_platform_key"})");
    line = runner.next_answer(std::chrono::seconds(10));
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["value"], "linux");
  }
  runner.send_line(R"({"cmd":"exit_app"})");
  line = runner.next_answer(std::chrono::seconds(10));
  ASSERT_TRUE(line);
  EXPECT_TRUE((*line)["ok"].get<bool>());
  EXPECT_TRUE((*line)["value"].is_null());
  EXPECT_EQ(runner.finish(), 0);
}

}  // namespace
}  // namespace varnoke::test
