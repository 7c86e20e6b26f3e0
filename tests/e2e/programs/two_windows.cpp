// The application shell with two windows at start ("main" and "second", both
// on the packed UI) and two extra commands: `test_emit_from_worker`, which
// emits {event, payload} from a worker thread (an event from any thread
// reaches every live window), and `test_sleep` {ms}, a synchronous command
// that sleeps that long and answers it (a command that waits holds neither
// the window nor the page, and the calls after it are answered after it).
// With --unmade-window a third window that cannot be made is configured.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "manifest/config.h"
#include "platform/paths.h"
#include "shell/packed_assets.h"
#include "shell/shell.h"

using namespace varnoke;

namespace {

// A synchronous command of this program's own, dispatched like a row of the
// product's tables.
const base::CommandEntry kSleep{
    "test_sleep", base::Route::Sync, {}, [](base::Context&, const base::Caller&, const Json& args) {
      auto ms = base::decode_u32(args.is_object() && args.contains("ms") ? args["ms"] : Json(0));
      if (!ms) return base::Answer::failure(ms.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
      return base::Answer::success(*ms);
    }};

}  // namespace

int main(int argc, char** argv) {
  static app::App app(platform::executable_dir());
  shell::RunOptions options;
  for (int i = 0; i < argc; ++i) {
    options.argv.emplace_back(argv[i]);
    if (std::string(argv[i]) == "--automation") options.automation = true;
  }
  shell::Builder builder;
  builder.plugin(shell::Plugin::Process)
      .plugin(shell::Plugin::Updater)
      .plugin(shell::Plugin::Dialog);
  builder.setup([](app::App& a) { app::migrate_legacy_data(a); });
  builder.invoke_handler([](app::App& a, const std::string& name, Json args,
                            std::shared_ptr<base::Responder> responder, base::SerialWorker* serial,
                            const base::Caller& caller) {
    if (name == "test_sleep") {
      app::dispatch(kSleep, a, std::move(args), responder, serial, caller);
      return true;
    }
    if (name != "test_emit_from_worker")
      return app::invoke_handler(a, name, std::move(args), responder, serial, caller);
    auto started = a.tasks().spawn([&a, args, responder] {
      a.emit(args.value("event", std::string("test-event")), args.value("payload", Json(nullptr)));
      responder->resolve(nullptr);
    });
    if (!started) responder->reject(started.error());
    return true;
  });

  auto context = manifest::build_app_context(manifest::packed_asset_store());
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 101;
  }
  manifest::WindowSettings second;
  second.label = "second";
  second.url = "index.html?view=second";
  second.title = "Second";
  second.width = 640;
  second.height = 480;
  context->manifest.windows.push_back(second);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--unmade-window") continue;
    manifest::WindowSettings unmade = second;
    unmade.label = "unmade";
    unmade.url = "https://elsewhere.invalid/";
    context->manifest.windows.push_back(unmade);
  }

  auto ran = builder.run(app, std::move(*context), options);
  if (!ran) {
    std::fprintf(stderr, "Lỗi khi chạy ứng dụng: %s\n", ran.error().c_str());
    return 101;
  }
  // Ends as the application does: nothing of ours needs tearing down.
  std::fflush(nullptr);
  ::_exit(*ran);
}
