// The map chain's work on full-size reconstructions: pairing two sets of 120 x 90
// trajectories, reading a trajectory text and fitting the coefficients of the pairs.
#include <benchmark/benchmark.h>

#include <sstream>

#include "common/Contracts.h"
#include "pointpairer/TrajectoryMatcher.h"
#include "warpfitter/CoefficientFit.h"

namespace {

// The grid size comes from the shared contracts, and 120 x 90 makes 10800 rows in each of the four
// lists below.
constexpr int kWidth = contracts::kWorkWidth;
constexpr int kHeight = contracts::kWorkHeight;

// Two reconstructions one pixel apart: every trajectory of the first pairs with one of the second.
mapchain::TrajectoryLists shiftedReconstructions() {
  mapchain::TrajectoryLists lists;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      lists[mapchain::kFirstCenter].push_back({x, y, x, y, 1.0f, 2.0f, 3.0f});
      // The first set's right list and the second set's left list get the same leading coordinates
      // for the same x and y, which is what lets the two sets pair. The modulo keeps the last
      // column inside the image: at a width of 120, x = 119 gives 0, so each column value still
      // occurs once per row.
      lists[mapchain::kFirstRight].push_back({(x + 1) % kWidth, y, x, y, 0, 0, 0});
      lists[mapchain::kSecondLeft].push_back({(x + 1) % kWidth, y, x, y, 0, 0, 0});
      lists[mapchain::kSecondCenter].push_back({(x + 2) % kWidth, y, x, y, 0.5f, 1.5f, 2.5f});
    }
  }
  return lists;
}

void BM_MatchFullReconstructions(benchmark::State& state) {
  const mapchain::TrajectoryLists lists = shiftedReconstructions();
  for (auto _ : state) benchmark::DoNotOptimize(mapchain::matchTrajectories(lists));
  // The cast on the first factor makes the product a double. With 10800 rows in each list the
  // counter shows 116640000.
  state.counters["row_pairs"] = static_cast<double>(lists[0].size()) * lists[2].size();
}
BENCHMARK(BM_MatchFullReconstructions)->Unit(benchmark::kMillisecond);

void BM_ParseTrajectoryText(benchmark::State& state) {
  std::string text = "# Created by IJMNXYZ data\n# Length : 10800\n# Data :\n";
  // The Length in the header is literal text that agrees with the 120 * 90 rows appended here.
  for (int k = 0; k < kWidth * kHeight; ++k) text += "57 43 56 43 -12.345678 6.789012 -0.123456\n";
  for (auto _ : state) {
    // Parsing uses up the stream, so each pass needs a new one over the same text; setting it up
    // is part of the measured time.
    std::istringstream in(text);
    std::vector<mapchain::TrajectoryRow> rows;
    benchmark::DoNotOptimize(mapchain::parseTrajectoryRows(in, rows));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseTrajectoryText)->Unit(benchmark::kMillisecond);

void BM_FitCoefficients(benchmark::State& state) {
  // Matching runs once, ahead of the loop, so its cost stays out of the fitting time.
  const std::vector<mapchain::CorrespondenceRow> pairs =
      mapchain::matchTrajectories(shiftedReconstructions());
  for (auto _ : state) {
    // The shift filter is timed together with the fit, and both start from the same unchanged
    // pairs in each pass.
    benchmark::DoNotOptimize(mapchain::fitCoefficients(mapchain::keepDominantShift(pairs)));
  }
  state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_FitCoefficients)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
