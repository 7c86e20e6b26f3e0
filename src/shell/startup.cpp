#include "shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "base/log.h"
#include "manifest/config.h"
#include "platform/paths.h"
#include "shell/packed_assets.h"
#include "shell/shell.h"

namespace varnoke::shell {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  manifest::EmbeddedAssetStore assets;
  std::string update_url;
  std::optional<Result<manifest::AppContext>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(manifest::build_app_context(job->assets, job->update_url));
  return nullptr;
}

}  // namespace

int build_and_run_app(int argc, char** argv,
                      const std::function<void(manifest::AppContext&)>& adjust) {
  RunOptions options;
  for (int i = 0; i < argc; ++i) options.argv.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--automation") options.automation = true;
  }

  // The application lives as long as the process: it is never torn down, so
  // ending the process does not wait for running tasks.
  static std::optional<app::App> app_storage;
  app::App& app = app_storage.emplace(platform::executable_dir());
  if (!app.ensure_data_dir()) {
    std::fprintf(stderr, "%s\n", app::kNoDataDirText);
    return 101;
  }

  Builder builder;
  builder.plugin(Plugin::Process).plugin(Plugin::Updater).plugin(Plugin::Dialog);
  builder.setup([](app::App& a) { app::migrate_legacy_data(a); });
  builder.invoke_handler(&app::invoke_handler);
  // The features' shared state (terminal sessions, tunnels) is registered by
  // their own tables when the application is made.

  // The application context is built on a thread of its own with an 8 MiB
  // stack; start-up waits for it.
  ContextJob job{packed_asset_store(), app.update_url(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "failed to start the application context thread with an 8 MiB stack\n");
    return 101;
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    return 101;
  }

  if (adjust) adjust(job.result->value());
  auto ran = builder.run(app, std::move(job.result->value()), options);
  if (!ran) {
    std::fprintf(stderr, "Lỗi khi chạy ứng dụng: %s\n", ran.error().c_str());
    return 101;
  }
  return *ran;
}

}  // namespace varnoke::shell
