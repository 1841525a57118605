#include "shaperecovery/DepthSign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shaperecovery/RecoveryRun.h"
#include "shaperecovery/RecoveryTestScenes.h"

namespace recovery {

namespace {

using recoveryscenes::bumpyScene;
using recoveryscenes::PixelMatch;
using recoveryscenes::RunInputs;
using recoveryscenes::Scene;

const char* const kFlipLine =
    "Depth sign: the shape was mirrored in depth, so that its left view turns as a left camera "
    "does\n";

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t k = 0; k < a.size(); ++k) ma += a[k], mb += b[k];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    ab += (a[k] - ma) * (b[k] - mb);
    aa += (a[k] - ma) * (a[k] - ma);
    bb += (b[k] - mb) * (b[k] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

struct Outcome {
  std::vector<IJMNXYZ> records[3];
  std::string lines;
};

// The scene recovered from its whole-pixel matches or, refined, from the positions before
// rounding.
Outcome recover(const Scene& scene, DepthSign sign, bool refined = false) {
  RunInputs inputs(scene.matches);
  if (refined) {
    const uint32_t size = recoveryscenes::kWidth * recoveryscenes::kHeight;
    inputs.assembly.storeRefinement(0, size, recoveryscenes::kWidth, scene.left, scene.left.size());
    inputs.assembly.storeRefinement(1, size, recoveryscenes::kWidth, scene.right,
                                    scene.right.size());
    EXPECT_TRUE(inputs.assembly.refinementFits());
  }
  RecoveryRun run;
  OBJ_MESH::Mesh mesh;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run.assemble(inputs.reference, inputs.assembly, mesh));
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(run.reconstruct(sign));
  Outcome outcome;
  outcome.lines = testing::internal::GetCapturedStdout();
  for (int view = 0; view < 3; ++view) {
    const IJMNXYZ* records = run.trajectories().buffer(view);
    outcome.records[view].assign(records, records + run.trajectoryCount());
  }
  return outcome;
}

std::vector<double> centreDepths(const Outcome& outcome) {
  std::vector<double> z;
  for (const IJMNXYZ& record : outcome.records[1]) z.push_back(record.z);
  return z;
}

// The measurements of a shape turned one way are those of its mirror turned the other: which
// of the two the decomposition gives depends on the signs its singular vectors happen to
// take. The camera order recovers every scene as it is, in both orientations, mirroring
// exactly the ones that came out reversed (some of these do).
TEST(DepthSign, CameraOrderRecoversBothOrientationsOfTheScene) {
  int flips = 0;
  const struct { double step, slopeY; } scenes[] = {{0.15, 0.0}, {0.175, -1.6}, {0.26, -0.8}};
  for (const auto& variant : scenes)
    for (double orientation : {1.0, -1.0}) {
      const double turn = variant.step;
      const Scene scene = bumpyScene(orientation, turn, variant.slopeY);
      const Outcome computed = recover(scene, DepthSign::kAsComputed);
      const Outcome ordered = recover(scene, DepthSign::kCameraOrder);
      EXPECT_EQ(computed.lines, "") << orientation;
      const double computedR = correlation(centreDepths(computed), scene.depth);
      EXPECT_GT(std::abs(computedR), 0.95) << orientation << " " << turn;
      EXPECT_GT(correlation(centreDepths(ordered), scene.depth), 0.95)
          << orientation << " " << turn;
      const bool flipped = ordered.lines == kFlipLine;
      EXPECT_EQ(flipped, computedR < 0) << ordered.lines;
      flips += flipped;
      // Mirroring reflects every view's depth about the depth offset and keeps x and y.
      for (int view = 0; view < 3; ++view) {
        for (size_t k = 0; k < computed.records[view].size(); ++k) {
          const IJMNXYZ& a = computed.records[view][k];
          const IJMNXYZ& b = ordered.records[view][k];
          ASSERT_NEAR(b.x, a.x, 1e-3) << view << " " << k;
          ASSERT_NEAR(b.y, a.y, 1e-3) << view << " " << k;
          ASSERT_NEAR(b.z, flipped ? 2 * Orthographic::kDepthOffset - a.z : a.z, 1e-3)
              << view << " " << k;
        }
      }
    }
  EXPECT_GT(flips, 0);
}

// Over turns between neighbouring cameras from 5 to 23 degrees and ground of several slopes,
// in both orientations, whole-pixel and refined: the camera order recovers each scene as it
// is, and mirrors exactly the ones the decomposition gives reversed.
TEST(DepthSign, CameraOrderHoldsOverTurnsSlopesAndRefinedShapes) {
  int flips = 0, refinedFlips = 0;
  for (double turn : {0.09, 0.12, 0.15, 0.2, 0.26, 0.32, 0.4})
    for (double slopeY : {0.0, -0.8, -1.6})
      for (double orientation : {1.0, -1.0})
        for (bool refined : {false, true}) {
          const Scene scene = bumpyScene(orientation, turn, slopeY);
          const Outcome computed = recover(scene, DepthSign::kAsComputed, refined);
          const Outcome ordered = recover(scene, DepthSign::kCameraOrder, refined);
          const double computedR = correlation(centreDepths(computed), scene.depth);
          const double orderedR = correlation(centreDepths(ordered), scene.depth);
          SCOPED_TRACE(::testing::Message()
                       << "turn " << turn << " slope " << slopeY << " orientation " << orientation
                       << (refined ? " refined" : ""));
          // Whole pixels blur the small turns; the sign holds all the same.
          EXPECT_GT(orderedR, refined ? 0.99 : 0.85);
          EXPECT_NEAR(orderedR, std::abs(computedR), 1e-9);
          const bool flipped = ordered.lines == kFlipLine;
          EXPECT_EQ(flipped, computedR < 0) << ordered.lines;
          (refined ? refinedFlips : flips) += flipped;
        }
  EXPECT_GT(flips, 0);
  EXPECT_GT(refinedFlips, 0);
}

// The parameter's values each choose their own way: "camera_order" recovers a scene the
// decomposition reverses as it is, "as_computed" and a value no choice has leave it as
// computed.
TEST(DepthSign, EachValueOfTheParameterChoosesItsOwnWay) {
  bool found = false;
  for (double orientation : {1.0, -1.0}) {
    const Scene scene = bumpyScene(orientation, 0.175, -1.6);
    if (correlation(centreDepths(recover(scene, DepthSign::kAsComputed)), scene.depth) > 0)
      continue;
    found = true;
    EXPECT_GT(
        correlation(centreDepths(recover(scene, depthSignNamed("camera_order"))), scene.depth),
        0.95);
    for (const char* name : {"as_computed", "camera order", ""})
      EXPECT_LT(correlation(centreDepths(recover(scene, depthSignNamed(name))), scene.depth), -0.95)
          << name;
  }
  ASSERT_TRUE(found) << "no orientation of the scene comes out reversed as computed";
}

TEST(DepthSign, VerticalTurnOfCamerasPlacedLeftToRight) {
  const Scene scene = bumpyScene(1.0, 0.15, 0.0);
  RunInputs inputs(scene.matches);
  RecoveryRun run;
  OBJ_MESH::Mesh mesh;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run.assemble(inputs.reference, inputs.assembly, mesh));
  testing::internal::GetCapturedStderr();
  FactorizationController controller;
  controller.factorize(Orthographic(), run.trajectories().measurement());
  if (!turnsLeftToRight(controller.model())) controller.mirrorDepth();
  ASSERT_TRUE(turnsLeftToRight(controller.model()));
  // About the vertical axis, which the views see tilted by the elevation: each neighbouring
  // pair turns by 2 sin(0.15) cos(40 degrees), the outer pair the other way by about twice
  // that.
  const double tilt = std::cos(40.0 * CV_PI / 180.0);
  EXPECT_NEAR(verticalTurn(controller.model(), 0, 1), 2 * std::sin(0.15) * tilt, 0.02);
  EXPECT_NEAR(verticalTurn(controller.model(), 1, 2), 2 * std::sin(0.15) * tilt, 0.02);
  EXPECT_NEAR(verticalTurn(controller.model(), 2, 0), -2 * std::sin(0.3) * tilt, 0.04);
  controller.mirrorDepth();
  EXPECT_FALSE(turnsLeftToRight(controller.model()));
}

}  // namespace

}  // namespace recovery
