// Time of the sub-pixel refinement beside the 2DCDP matching it follows, on both pairs of a
// rendered terrain scene with the views 5 and 10 degrees apart (a negative angle is the right
// pair, which PairMatcher2 matches), at input sizes from the smallest the chain takes to
// 1280 x 1024, on one thread and on four: the matcher with refinement on takes the sum of
// both. Arguments: angle, image width, threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "pairmatcher/CDP.h"
#include "pairmatcher/SubpixelRefinement.h"
#include "tools/scenegen/Renderer.h"
#include "tools/scenegen/Terrain.h"

namespace matcher {
namespace {

const uint8_t kBlue[3] = {255, 0, 0};

struct Pair {
  cv::Mat centre;
  cv::Mat left;
};

// The frame of each width: 4:3, but 1280 x 1024.
cv::Size frameOfWidth(int width) { return {width, width == 1280 ? 1024 : width * 3 / 4}; }

// The centre view and the view `step` degrees to its left (to its right when negative), as
// scenegen renders them, `width` pixels wide.
const Pair& scenePair(int step, int width) {
  static std::map<std::pair<int, int>, Pair> pairs;
  auto found = pairs.find({step, width});
  if (found != pairs.end()) return found->second;
  const scenegen::Terrain terrain(1);
  const cv::Mat texture = scenegen::proceduralTexture(1, cv::Size(1024, 768));
  const double radius = std::hypot(scenegen::Terrain::kHalfWidth, scenegen::Terrain::kHalfDepth);
  std::vector<scenegen::Camera> cameras = {scenegen::orbitCamera(-step, 40.0, 40.0 * radius),
                                           scenegen::orbitCamera(0.0, 40.0, 40.0 * radius)};
  const scenegen::Renderer renderer(terrain, texture);
  const cv::Size frame = frameOfWidth(width);
  renderer.fitCameras(cameras, frame, 0.85);
  return pairs[{step, width}] = Pair{renderer.render(cameras[1], frame).image,
                                     renderer.render(cameras[0], frame).image};
}

// A matcher that has matched the pair, as the component holds it before sending.
struct MatchedPair {
  MatchedPair(const Pair& pair, int threads) : core(120, 90, 120, 90, 2, 2, kBlue) {
    core.SetThreadCount(threads);
    core.SetReferenceImage(pair.centre);
    core.SetInputImage(pair.left);
  }
  CDP core;
};

double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void BM_Matching(benchmark::State& state) {
  std::FILE* saved = std::freopen("/dev/null", "w", stderr);  // the core's progress lines
  MatchedPair matched(scenePair(int(state.range(0)), int(state.range(1))), int(state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(matched.core.NextCDP());
  (void)saved;
}

// Everything the matcher adds with refinement on: grey levels and pyramids of both
// full-size images, then the refinement of every pick.
void BM_Refinement(benchmark::State& state) {
  std::FILE* saved = std::freopen("/dev/null", "w", stderr);
  const Pair& pair = scenePair(int(state.range(0)), int(state.range(1)));
  const int threads = int(state.range(2));
  MatchedPair matched(pair, threads);
  if (!matched.core.NextCDP()) state.SkipWithError("matching failed");
  SubpixelRefiner refiner;
  cv::setNumThreads(threads);  // tracking runs on OpenCV's threads: as many as the matcher's
  for (auto _ : state) {
    refiner.SetImages(pair.centre, pair.left);
    benchmark::DoNotOptimize(refiner.Refine(matched.core.PickTable(), matched.core.ReferenceImage(),
                                            cv::Vec3b(255, 0, 0)));
  }
  (void)saved;
}

// Both pairs at both angles, timed alike for the matching and the refinement: on one thread
// and on four (as the matcher programs run on a machine of four cores or more), at 160 x 120,
// 320 x 240 and 640 x 480 (the chain takes sets of up to 640 x 480) and at 1280 x 1024.
void scenePairs(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"angle", "width", "threads"});
  for (int threads : {1, 4})
    for (int width : {160, 320, 640, 1280})
      for (int step : {5, 10, -5, -10}) benchmark->Args({step, width, threads});
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_Matching)->Apply(scenePairs);
BENCHMARK(BM_Refinement)->Apply(scenePairs);

}  // namespace
}  // namespace matcher

BENCHMARK_MAIN();
