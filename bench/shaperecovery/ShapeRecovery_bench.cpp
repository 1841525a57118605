// Time of one shape recovery run over a full 120 x 90 reference (10800 trajectories), as
// the component runs it without its ports: assembly, factorization, trajectory files,
// mesh and OBJ file; and of each step alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "shaperecovery/RecoveryRun.h"
#include "shaperecovery/RecoveryTestScenes.h"

namespace {

using recovery::objFileName;
using recovery::RecoveryRun;

const std::vector<recoveryscenes::PixelMatch>& fullReference() {
  // A function-local static is built on the first call and then shared, so the benchmarks in this
  // program use one set of matches and none builds it again.
  static const std::vector<recoveryscenes::PixelMatch> matches =
      recoveryscenes::surfaceMatches(0, 0, recoveryscenes::kWidth, recoveryscenes::kHeight);
  return matches;
}

std::string outputDirectory() {
  // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
  // array and not a string literal.
  char pattern[] = "/tmp/shaperecovery_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  // Both results end in a slash because callers append a file name directly. If no directory could
  // be made, the files go straight into /tmp/.
  return dir != nullptr ? std::string(dir) + "/" : std::string("/tmp/");
}

void reportMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is the peak of the whole
  // process, so benchmarks that ran earlier in it can have set the value.
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}

// The Malloc line of the trajectory buffer would be written once per run.
void silenceStandardError() { std::freopen("/dev/null", "w", stderr); }

void BM_FullRun(benchmark::State& state) {
  silenceStandardError();
  const std::string dir = outputDirectory();
  recoveryscenes::RunInputs inputs(fullReference());
  OBJ_MESH::Mesh mesh;
  for (auto _ : state) {
    // Each pass starts from a new run, so nothing computed in the pass before is carried over;
    // only the inputs and the mesh object are reused.
    RecoveryRun run;
    // The short circuit keeps reconstruct from running on inputs that assemble refused.
    if (!run.assemble(inputs.reference, inputs.assembly, mesh) || !run.reconstruct()) {
      // SkipWithError only marks the benchmark as failed and does not leave the loop, so the break
      // has to follow it.
      state.SkipWithError("run failed");
      break;
    }
    benchmark::DoNotOptimize(run.writeTrajectoryFiles(dir, 0));
    // The mesh must be filled from this run before it is written out. The index is 0 in each pass,
    // so the OBJ path stays the same.
    run.buildMesh(mesh);
    mesh.WriteObjectFromFile(dir + objFileName(0));
  }
  state.counters["trajectories"] = double(fullReference().size());
  reportMemory(state);
}
BENCHMARK(BM_FullRun)->Unit(benchmark::kMillisecond);

void BM_AssembleAndFactorize(benchmark::State& state) {
  silenceStandardError();
  recoveryscenes::RunInputs inputs(fullReference());
  OBJ_MESH::Mesh mesh;
  for (auto _ : state) {
    RecoveryRun run;
    benchmark::DoNotOptimize(run.assemble(inputs.reference, inputs.assembly, mesh) &&
                             run.reconstruct());
  }
}
BENCHMARK(BM_AssembleAndFactorize)->Unit(benchmark::kMillisecond);

// One run prepared up to the step being measured.
struct PreparedRun {
  recoveryscenes::RunInputs inputs{fullReference()};
  OBJ_MESH::Mesh mesh;
  RecoveryRun run;
  // Assembly comes before reconstruction, as in the full run. Doing both in the constructor keeps
  // them out of the timed loop of the benchmarks that create this struct.
  PreparedRun() {
    silenceStandardError();
    run.assemble(inputs.reference, inputs.assembly, mesh);
    run.reconstruct();
  }
};

void BM_TrajectoryFiles(benchmark::State& state) {
  PreparedRun prepared;
  const std::string dir = outputDirectory();
  for (auto _ : state) benchmark::DoNotOptimize(prepared.run.writeTrajectoryFiles(dir, 0));
}
BENCHMARK(BM_TrajectoryFiles)->Unit(benchmark::kMillisecond);

void BM_MeshAndObjFile(benchmark::State& state) {
  PreparedRun prepared;
  const std::string path = outputDirectory() + objFileName(0);
  for (auto _ : state) {
    // Building and writing are timed as one step, again and again on the same finished run and the
    // same mesh object.
    prepared.run.buildMesh(prepared.mesh);
    benchmark::DoNotOptimize(prepared.mesh.WriteObjectFromFile(path));
  }
}
BENCHMARK(BM_MeshAndObjFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
