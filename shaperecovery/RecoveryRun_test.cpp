/*
 * Drives whole runs on synthetic matches: degenerate sets that must fail with an exact console
 * line, and a surface covering the full reference that must come out as files and a mesh. Each run
 * assembles its inputs before it reconstructs. What assemble writes to stderr is captured and
 * dropped, while the line of a failing reconstruct is captured from stdout and compared.
 */
#include "shaperecovery/RecoveryRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "shaperecovery/RecoveryTestScenes.h"
#include "shaperecovery/TrajectoryFiles.h"
#include "tests/testing/TestFiles.h"

namespace recovery {

using testsupport::readFile;

namespace {

using recoveryscenes::PixelMatch;
using recoveryscenes::RunInputs;
using recoveryscenes::surfaceMatches;

constexpr int kW = recoveryscenes::kWidth;
constexpr int kH = recoveryscenes::kHeight;

// A 10 x 10 patch moved by 3 pixels to one side in the left view and to the other in the right. As
// the shift is the same for each pixel, it vanishes once the data is centred, which leaves x and
// y: rank 2.
std::vector<PixelMatch> flatMatches() {
  std::vector<PixelMatch> matches;
  for (int y = 30; y < 40; ++y)
    for (int x = 50; x < 60; ++x) matches.push_back({x, y, x + 3, y, x - 3, y});
  return matches;
}

TEST(RecoveryRun, TooFewOrDegenerateTrajectoriesFailWithALine) {
  // line is the whole expected output of reconstruct; it is not looked at when assembles is false.
  struct Case {
    const char* name;
    std::vector<PixelMatch> matches;
    bool assembles;
    const char* line;
  };
  const char* const kFlat =
      "ERROR: The trajectories span only 2 dimensions; the shape cannot be recovered\n";
  // The four pixels on a line share y = 10 and one shift, so only x varies after centring: rank 1.
  // With four pixels matched to one place the side views are constant, and the x and y of the
  // reference remain: rank 2.
  const Case cases[] = {
      {"no object pixel", {}, false, ""},
      {"three pixels",
       {{10, 10, 12, 10, 8, 10}, {11, 10, 13, 10, 9, 10}, {10, 11, 12, 11, 8, 11}},
       true,
       "ERROR: 3 object pixels are too few for the factorization (at least 4 are needed)\n"},
      {"four pixels on a line, shifted alike",
       {{10, 10, 12, 10, 8, 10},
        {11, 10, 13, 10, 9, 10},
        {12, 10, 14, 10, 10, 10},
        {13, 10, 15, 10, 11, 10}},
       true,
       "ERROR: The trajectories span only 1 dimensions; the shape cannot be recovered\n"},
      {"four pixels matched to one place",
       {{10, 10, 5, 5, 5, 5}, {11, 10, 5, 5, 5, 5}, {10, 11, 5, 5, 5, 5}, {11, 11, 5, 5, 5, 5}},
       true,
       kFlat},
      {"a flat patch moved alike in both views", flatMatches(), true, kFlat},
  };
  for (const Case& c : cases) {
    RunInputs inputs(c.matches);
    RecoveryRun run;
    OBJ_MESH::Mesh mesh;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.assemble(inputs.reference, inputs.assembly, mesh), c.assembles) << c.name;
    testing::internal::GetCapturedStderr();
    if (!c.assembles) continue;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(run.reconstruct()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
  }
}

TEST(RecoveryRun, FullReferenceGivesFilesAndMeshOfEveryPixel) {
  RunInputs inputs(surfaceMatches(0, 0, kW, kH));
  RecoveryRun run;
  OBJ_MESH::Mesh mesh;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run.assemble(inputs.reference, inputs.assembly, mesh));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.reconstruct());
  ASSERT_EQ(run.trajectoryCount(), kW * kH);
  EXPECT_EQ(cv::norm(mesh.texture(), inputs.reference, cv::NORM_INF), 0.0);

  // The directory text is joined to the file name as it stands, so "run_" becomes part of the name
  // here; a plain directory needs its own trailing separator.
  const std::string dir = testsupport::testDirectory() + "run_";
  const std::array<std::string, 3> paths = run.writeTrajectoryFiles(dir, 12);
  EXPECT_EQ(paths[1], dir + "TrajectData12C.ijmnxyz");
  std::istringstream lines(readFile(paths[1]));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // The first three lines are not records but are counted, hence the + 3 below.
    if (++count <= 3) continue;
    int i, j, m, n;
    float x, y, z;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %f %f %f", &i, &j, &m, &n, &x, &y, &z), 7);
    // In the reference view each pixel is its own match.
    EXPECT_EQ(i, m);
    EXPECT_EQ(j, n);
    EXPECT_TRUE(std::isfinite(z));
  }
  EXPECT_EQ(count, kW * kH + 3);

  ASSERT_TRUE(run.buildMesh(mesh));
  EXPECT_EQ(mesh.vertexCount(), kW * kH);
  // One face for each cell between neighbouring pixels: 119 * 89 = 10591.
  EXPECT_EQ(mesh.faceCount(), (kW - 1) * (kH - 1));
  EXPECT_EQ(objFileName(12), "factorization12.obj");
  // The negative number is printed as an unsigned 32-bit value, 2^32 - 1.
  EXPECT_EQ(objFileName(-1), "factorization4294967295.obj");
}

}  // namespace

}  // namespace recovery
