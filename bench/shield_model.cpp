// Cost of the shield's per-second work: training the forest at the end of calibration,
// scoring one second, and computing a window over a full event buffer. All of it runs on the
// user-interface thread.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "shield/FileActivityBuffer.h"
#include "shield/IsolationForest.h"

namespace {

using namespace quillvex;

std::vector<FeatureVector> calibrationData(std::size_t n) {
    std::mt19937 random(1);
    std::exponential_distribution<double> rate(2.0);
    std::vector<FeatureVector> data(n);
    for (auto& v : data)
        v = {rate(random), rate(random) / 4, rate(random) / 4, 0.1, 30 * rate(random)};
    return data;
}

void fitForest(benchmark::State& state) {
    const auto data = calibrationData(static_cast<std::size_t>(state.range(0)));
    IsolationForest forest(7);
    for (auto _ : state) forest.fit(data);
}
BENCHMARK(fitForest)->Arg(30)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);

void scoreSecond(benchmark::State& state) {
    IsolationForest forest(7);
    forest.fit(calibrationData(static_cast<std::size_t>(state.range(0))));
    const FeatureVector attack{40, 0, 30, 0.9, 300};
    for (auto _ : state) benchmark::DoNotOptimize(forest.score(attack));
}
BENCHMARK(scoreSecond)->Arg(30)->Arg(256)->Unit(benchmark::kMicrosecond);

// A window over `range(0)` events of the last five seconds; the events are re-recorded each
// round because the window drops nothing younger than ten seconds.
void computeWindow(benchmark::State& state) {
    ShieldTime now{std::chrono::seconds(100)};
    FileActivityBuffer buffer([&] { return now; });
    const DirectoryEvent event{DirectoryEventKind::move, "/nonexistent/watched/file.docx",
                               std::nullopt, false};
    for (std::int64_t i = 0; i < state.range(0); ++i) buffer.recordEvent(event);
    now += std::chrono::seconds(1);
    for (auto _ : state) benchmark::DoNotOptimize(buffer.computeWindow());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(computeWindow)->Arg(100)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
