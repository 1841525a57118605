// Time and memory of one 2DCDP matching of a 120 x 90 pair, as the matcher component runs
// it, for the band layout on 1 to 4 threads, and for the matcher written apart on the plain
// layout that checks it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>
#include <type_traits>

#include <opencv2/imgproc.hpp>

#include "common/Contracts.h"
#include "pairmatcher/CDP.h"
#include "pairmatcher/CDPReference.h"
#include "pairmatcher/CDPTestScenes.h"

namespace {

const uint8_t kBlue[3] = {255, 0, 0};

struct Pair {
  cv::Mat reference;
  cv::Mat input;
};

// A textured pair at working size, and a camera-sized pair the core resizes itself.
Pair scenePair(int width, int height) {
  const cv::Mat scene = cdpscenes::TexturedScene(width, height, 2024);
  return {cdpscenes::MaskedOutside(scene, 0.8, cv::Vec3b(255, 0, 0)),
          cdpscenes::Shifted(scene, width / 40, 0)};
}

template <class Matcher>
void runMatching(benchmark::State& state, const Pair& pair, int threads) {
  // The core's progress lines would drown the figures.
  std::FILE* saved = std::freopen("/dev/null", "w", stderr);
  using contracts::kWorkHeight;
  using contracts::kWorkWidth;
  Matcher core(kWorkWidth, kWorkHeight, kWorkWidth, kWorkHeight, 2, 2, kBlue);
  if constexpr (std::is_same_v<Matcher, CDP>) core.SetThreadCount(threads);
  core.SetReferenceImage(pair.reference);
  core.SetInputImage(pair.input);
  if (!core.NextCDP()) state.SkipWithError("matching failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(core.NextCDP());
  }
  (void)saved;
  state.counters["threads"] = threads;
  state.counters["work_MB"] = core.WorkBufferBytes() / 1048576.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}

// The machine is shared: the fastest repetition is the figure that says most.
double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void BM_BandLayout(benchmark::State& state) {
  static const Pair pair = scenePair(contracts::kWorkWidth, contracts::kWorkHeight);
  runMatching<CDP>(state, pair, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_BandLayout)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

void BM_BandLayoutCameraImage(benchmark::State& state) {
  static const Pair pair = scenePair(640, 480);
  runMatching<CDP>(state, pair, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_BandLayoutCameraImage)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

// Last, so the peak memory figures of the band layout are not its.
void BM_PlainLayout(benchmark::State& state) {
  static const Pair pair = scenePair(contracts::kWorkWidth, contracts::kWorkHeight);
  runMatching<CDPReference>(state, pair, 1);
}
BENCHMARK(BM_PlainLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
