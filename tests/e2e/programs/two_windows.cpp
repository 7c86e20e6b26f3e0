// The application shell with two windows at start ("main" and "second", both
// on the packed UI) and one extra command, `test_emit_from_worker`, which
// emits {event, payload} from a worker thread. The end-to-end tests use it to
// check that an event from any thread reaches every live window.
#include <cstdio>
#include <string>

#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "manifest/config.h"
#include "platform/paths.h"
#include "shell/packed_assets.h"
#include "shell/shell.h"

using namespace varnoke;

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
                            std::shared_ptr<base::Responder> responder) {
    if (name != "test_emit_from_worker")
      return app::invoke_handler(a, name, std::move(args), responder);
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

  auto ran = builder.run(app, std::move(*context), options);
  if (!ran) {
    std::fprintf(stderr, "Lỗi khi chạy ứng dụng: %s\n", ran.error().c_str());
    return 101;
  }
  std::fflush(nullptr);
  return *ran;
}
