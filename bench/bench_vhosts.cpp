// Cost of sync_vhosts as the list grows: 100, 1,000 and 10,000 sites (a third
// pinned to one of three PHP versions, one in ten inactive), in a temporary
// data folder with a temporary hosts file. Prints the time per call and the
// marginal cost of one more site between the sizes (CPU time: the fixed cost of
// flushing three files to disk varies too much to compare); linear growth
// keeps the marginal cost flat.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "vhosts/vhosts.h"

namespace fs = std::filesystem;
using varnoke::vhosts::Vhost;

namespace {

fs::path g_root;

std::vector<Vhost> make_sites(int count) {
  static const char* const kVersions[] = {"8.1.27", "8.2.12", "8.3.6"};
  std::vector<Vhost> sites;
  sites.reserve(count);
  for (int i = 0; i < count; ++i) {
    Vhost v;
    v.id = std::to_string(1700000000000LL + i);
    v.hostname = "site" + std::to_string(i) + ".test";
    v.path = "/srv/sites/project-" + std::to_string(i) + "/public";
    v.active = i % 10 != 9;
    if (i % 3 == 0) v.php_version = kVersions[i % 9 / 3];
    sites.push_back(std::move(v));
  }
  return sites;
}

void BM_SyncVhosts(benchmark::State& state) {
  varnoke::app::App app(std::nullopt);
  const auto sites = make_sites(static_cast<int>(state.range(0)));
  const std::string root = (g_root / "www").string();
  for (auto _ : state) {
    auto answer = varnoke::vhosts::sync_vhosts(app, sites, 8080, root);
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SyncVhosts)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/varnoke-bench-vhosts.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  g_root = pattern;
  // Never the real data folder or hosts file.
  ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  ::setenv("VARNOKE_HOSTS_FILE", (g_root / "hosts").c_str(), 1);
  std::ofstream(g_root / "hosts") << "127.0.0.1 localhost\n::1 localhost ip6-localhost\n";

  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    std::map<long, std::pair<double, double>> per_call_ms;  // sites -> real, CPU
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const auto& run : runs) {
        if (run.run_type == Run::RT_Iteration && run.complexity_n > 0) {
          per_call_ms[run.complexity_n] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& times = reporter.per_call_ms;
  std::fflush(stdout);
  std::printf("\n");
  for (const auto& [n, t] : times) {
    std::printf("sync_vhosts %6ld sites: %9.3f ms per call (CPU %8.3f ms)\n", n, t.first, t.second);
  }
  if (times.size() >= 3) {
    std::vector<double> marginal;  // CPU microseconds per added site
    for (auto a = times.begin(), b = std::next(a); b != times.end(); ++a, ++b) {
      double us =
          (b->second.second - a->second.second) * 1000.0 / static_cast<double>(b->first - a->first);
      std::printf("one more site between %ld and %ld: %.2f us\n", a->first, b->first, us);
      marginal.push_back(us);
    }
    std::printf(
        "marginal cost ratio, largest/smallest sizes: %.2f (linear: about 1, a quadratic cost "
        "would show about 10; on a busy machine expect up to 3)\n",
        marginal.back() / marginal.front());
  }
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
