// Cost of the command layer: decode + call + encode of a start_apache-shaped
// call, beside a bare JSON parse + dump of the same arguments.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/app.h"
#include "app/catalogue.h"
#include "base/command.h"
#include "base/json.h"

namespace {

const char* kArgs =
    R"({"documentRoot":"/home/dev/didazidod/www","port":8080,"phpVersion":"8.2.7"})";

// A command shaped like start_apache whose implementation only formats its answer.
varnoke::Result<std::string> fake_start(varnoke::base::Context&, std::string root, uint16_t port,
                                        std::string php) {
  // Uses all three decoded arguments: for kArgs the text ends in "8080)/8", from the port, the
  // first character of the root and that of the version. The accented letters give the encoder
  // multi-byte text to write.
  return "Đã gọi lệnh khởi động (PID: " + std::to_string(port) + ")" + root.substr(0, 1) +
         php.substr(0, 1);
}

void BM_BareJson(benchmark::State& state) {
  for (auto _ : state) {
    auto value = varnoke::Json::parse(kArgs);
    std::string out = varnoke::dump_compact(value);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareJson);

void BM_Dispatch(benchmark::State& state) {
  using namespace varnoke::base;
  // The application object and the command entry are built once, outside the loop, so their
  // construction is not timed.
  varnoke::app::App app(std::nullopt);
  CommandEntry entry = command("start_apache", Route::Sync, fake_start, ctx, text("documentRoot"),
                               u16("port"), text("phpVersion"));
  const Caller runner;  // no window, as in the headless runner
  for (auto _ : state) {
    // Parsed again in each pass, as in BM_BareJson, so that the ratio of the two shows what
    // decoding, the call and the answer add.
    auto value = varnoke::Json::parse(kArgs);
    Answer answer = entry.run(app, runner, value);
    std::string out = varnoke::dump_compact(answer.value);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Dispatch);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Prints the usual console table and also keeps the two times for the ratio. The names compared
  // must match the benchmark functions exactly.
  struct Reporter : benchmark::ConsoleReporter {
    double bare = 0, dispatch = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const auto& run : runs) {
        if (run.benchmark_name() == "BM_BareJson") bare = run.GetAdjustedRealTime();
        if (run.benchmark_name() == "BM_Dispatch") dispatch = run.GetAdjustedRealTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // bare stays 0 when a filter leaves BM_BareJson out, and the division is then skipped. 1,500 ns
  // over 1,000 ns would print 1.50.
  if (reporter.bare > 0) {
    std::printf("dispatch/bare ratio: %.2f (aim: at most 1.5)\n",
                reporter.dispatch / reporter.bare);
  }
  benchmark::Shutdown();
  return 0;
}
