// Time and memory of one 2DCDP matching of a 120 x 90 pair, as the matcher component runs
// it, for the band layout on 1 to 4 threads (on the widest vectors the processor has, and
// kept on AVX2), at the working sizes 120 x 90, 160 x 120 and 240 x 180 (how the cost grows
// with the pixels), and for the matcher written apart on the plain layout that checks it.
// Each figure's label says which vectors ran.
//
// The source builds on the core of earlier commits as well (compare_commits.sh runs it on
// both), so it uses nothing of the core but its oldest interface: the vectors are kept on
// AVX2 through the environment, which an earlier core ignores.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/Contracts.h"
#include "pairmatcher/CDP.h"
#include "pairmatcher/CDPReference.h"
#include "pairmatcher/CDPTestScenes.h"

namespace matcher {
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

// Which vectors the core runs, where it tells.
template <class Matcher, class = void>
struct TellsVectors : std::false_type {};
template <class Matcher>
struct TellsVectors<Matcher, std::void_t<decltype(std::declval<const Matcher&>().VectorsName())>>
    : std::true_type {};

template <class Matcher>
const char* vectorsName(const Matcher& core) {
  if constexpr (TellsVectors<Matcher>::value) {
    return core.VectorsName();
  } else if constexpr (std::is_same_v<Matcher, CDP>) {
    return "AVX2, 8 lanes";  // a core from before the choice of vectors
  } else {
    return "scalar";
  }
}

enum class Vectors { Widest, Avx2 };

template <class Matcher>
void runMatching(benchmark::State& state, const Pair& pair, int threads,
                 Vectors vectors = Vectors::Widest, int width = contracts::kWorkWidth,
                 int height = contracts::kWorkHeight) {
  // The core's progress lines would drown the figures.
  std::FILE* saved = std::freopen("/dev/null", "w", stderr);
  if (vectors == Vectors::Avx2) setenv("CDP_VECTORS", "avx2", 1);
  Matcher core(width, height, width, height, 2, 2, kBlue);
  unsetenv("CDP_VECTORS");
  if constexpr (std::is_same_v<Matcher, CDP>) core.SetThreadCount(threads);
  core.SetReferenceImage(pair.reference);
  core.SetInputImage(pair.input);
  if (!core.NextCDP()) state.SkipWithError("matching failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(core.NextCDP());
  }
  (void)saved;
  state.SetLabel(vectorsName(core));
  state.counters["threads"] = threads;
  state.counters["pixels"] = width * height;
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

void BM_BandLayoutAvx2(benchmark::State& state) {
  static const Pair pair = scenePair(contracts::kWorkWidth, contracts::kWorkHeight);
  runMatching<CDP>(state, pair, static_cast<int>(state.range(0)), Vectors::Avx2);
}
BENCHMARK(BM_BandLayoutAvx2)
    ->Arg(1)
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

// Working sizes of one shape, width x 3/4 width, the same scene drawn at each (after the
// figures at 120 x 90, whose peak memory would otherwise be the largest size's).
void BM_BandLayoutSize(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  const Pair pair = scenePair(width, height);
  runMatching<CDP>(state, pair, static_cast<int>(state.range(1)), Vectors::Widest, width, height);
}
BENCHMARK(BM_BandLayoutSize)
    ->ArgsProduct({{120, 160, 240}, {1, 4}})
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
}  // namespace matcher

BENCHMARK_MAIN();
