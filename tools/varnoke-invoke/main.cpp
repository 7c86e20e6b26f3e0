// varnoke-invoke: the headless command runner. Reads one JSON call per line
// from standard input and prints exactly one answer line per call; events
// emitted meanwhile are printed as event lines. Standard output carries
// protocol lines only.
//
// With --catalogue it prints instead one line per command of the catalogue,
// {"name":…,"route":"sync"|"task","args":[{"key":…,"optional":…},…]} (the
// arguments the call's object carries, in the row's order), and ends.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/paths.h"

namespace {

// Held for a whole line, its newline and the flush, so that lines printed from different threads
// cannot mix.
std::mutex g_out_mutex;

// The text is built before the lock is taken, so the lock covers output alone. Standard output is
// fully buffered on a pipe, so without the flush a caller waiting for its answer could wait
// forever.
void print_line(const varnoke::Json& line) {
  std::string text = varnoke::dump_compact(line);
  std::lock_guard lock(g_out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The key of the third field follows ok: id 7 with ok false gives "id":7, "ok":false and "error",
// never "value".
void print_answer(const varnoke::Json& id, bool ok, const varnoke::Json& value) {
  varnoke::Json line = varnoke::Json::object();
  line["id"] = id;
  line["ok"] = ok;
  line[ok ? "value" : "error"] = value;
  print_line(line);
}

void print_catalogue() {
  for (const varnoke::base::CommandEntry& entry : varnoke::app::catalogue()) {
    varnoke::Json args = varnoke::Json::array();
    for (const varnoke::base::ArgInfo& arg : entry.args) {
      // An argument from another source is not read from the call's object, so it is left out of
      // the list.
      if (arg.source != varnoke::base::ArgSource::Key) continue;
      varnoke::Json key = varnoke::Json::object();
      key["key"] = std::string(arg.key);
      key["optional"] = arg.optional;
      args.push_back(std::move(key));
    }
    varnoke::Json line = varnoke::Json::object();
    line["name"] = std::string(entry.name);
    line["route"] = entry.route == varnoke::base::Route::Task ? "task" : "sync";
    line["args"] = std::move(args);
    print_line(line);
  }
}

// True for an empty line as well. '\r' counts as blank because getline leaves it in place on input
// with CRLF line ends.
bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  varnoke::log::set_sink(varnoke::log::Sink::StandardError);

  std::optional<std::filesystem::path> install_dir = varnoke::platform::executable_dir();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // As the last argument, --install-dir has no folder after it and falls through to the usage
    // line and exit code 2.
    if (arg == "--install-dir" && i + 1 < argc) {
      install_dir = std::filesystem::absolute(argv[++i]);
    } else if (arg == "--catalogue") {
      // Runs inside the argument loop, before the App exists, so it needs no data folder, and
      // arguments after it are not looked at.
      print_catalogue();
      return 0;
    } else {
      std::cerr << "usage: varnoke-invoke [--install-dir DIR] | varnoke-invoke --catalogue\n";
      return 2;
    }
  }

  varnoke::app::App app(install_dir);
  std::atomic<bool> exit_requested{false};
  // The handler drops the exit code and only sets the flag; the loop below ends the process, with
  // code 0.
  app.set_exit_handler([&](int) { exit_requested = true; });
  app.set_event_sink([](const std::string& event, const varnoke::Json& payload) {
    varnoke::Json line = varnoke::Json::object();
    line["event"] = event;
    line["payload"] = payload;
    print_line(line);
  });

  if (!app.ensure_data_dir()) {
    std::cerr << varnoke::app::kNoDataDirText << "\n";
    return 101;
  }
  // The application's setup hook runs before the first command is served.
  varnoke::app::migrate_legacy_data(app);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (is_blank(line)) continue;
    auto parsed = varnoke::parse_json(line);
    if (!parsed) {
      print_answer(nullptr, false, "not a JSON call: " + parsed.error());
      continue;
    }
    varnoke::Json call = std::move(parsed).value();
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      print_answer(nullptr, false, "a call is a JSON object with a string \"cmd\"");
      continue;
    }
    varnoke::Json id = call.contains("id") ? call["id"] : varnoke::Json(nullptr);
    std::string name = call["cmd"].get<std::string>();
    varnoke::Json args = call.contains("args") ? call["args"] : varnoke::Json(nullptr);
    // The lambda copies id, since the loop's own id is gone after this turn while a task may still
    // hold the responder and answer later.
    auto responder = std::make_shared<varnoke::base::Responder>(
        [id](const varnoke::base::Answer& answer) { print_answer(id, answer.ok, answer.value); });
    if (!varnoke::app::invoke_handler(app, name, std::move(args), responder)) {
      responder->reject(varnoke::app::command_not_found(name));
    }
    if (exit_requested) {
      // _exit runs no destructors and flushes no stdio buffers, hence the flush first. Tasks still
      // running are not waited for.
      std::fflush(stdout);
      ::_exit(0);
    }
  }
  // At the end of input, running tasks finish first, so their answers are printed while app still
  // exists.
  app.tasks().wait_idle();
  std::fflush(stdout);
  return 0;
}
