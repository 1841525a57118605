#include "shaperecovery/DepthSign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shaperecovery/RecoveryRun.h"
#include "shaperecovery/RecoveryTestScenes.h"

namespace recovery {

namespace {

using recoveryscenes::PixelMatch;
using recoveryscenes::RunInputs;

const char* const kFlipLine =
    "Depth sign: the shape was mirrored in depth, so that its left view turns as a left camera "
    "does\n";

// Axes of an orthographic camera `elevation` rad above the horizon, turned `azimuth` rad
// round the vertical axis (z up; growing azimuth moves the camera to its right): rows
// right, down, forward in world coordinates.
cv::Matx33d cameraAxes(double azimuth, double elevation) {
  const cv::Vec3d forward(0, std::cos(elevation), -std::sin(elevation));
  const cv::Vec3d down(0, -std::sin(elevation), -std::cos(elevation));
  const cv::Vec3d right(1, 0, 0);
  const cv::Matx33d turn(std::cos(azimuth), -std::sin(azimuth), 0, std::sin(azimuth),
                         std::cos(azimuth), 0, 0, 0, 1);
  const cv::Vec3d r = turn * right, d = turn * down, f = turn * forward;
  return cv::Matx33d(r[0], r[1], r[2], d[0], d[1], d[2], f[0], f[1], f[2]);
}

// A bumpy patch seen 40 degrees from above by three cameras `step` rad apart round the
// vertical axis, left to right, on ground whose depth grows by `slopeY` a row (as ground
// seen from above comes nearer down the image). Each reference pixel shows the point at
// its depth along the centre view; `depthSign` -1 gives the patch mirrored in depth (hills
// for hollows).
struct Scene {
  std::vector<PixelMatch> matches;
  std::vector<double> depth;  // true depth of each match along the centre view
};

Scene bumpyScene(double depthSign, double step, double slopeY) {
  const double elevation = 40.0 * CV_PI / 180.0;
  const cv::Matx33d centre = cameraAxes(0.0, elevation);
  const cv::Matx33d left = cameraAxes(-step, elevation), right = cameraAxes(step, elevation);
  const cv::Point2d middle(recoveryscenes::kWidth / 2.0, recoveryscenes::kHeight / 2.0);
  auto project = [&](const cv::Matx33d& camera, const cv::Vec3d& world) {
    const cv::Vec3d p = camera * world;
    return cv::Point(int(std::lround(middle.x + p[0])), int(std::lround(middle.y + p[1])));
  };
  Scene scene;
  for (int y = 15; y < 75; ++y)
    for (int x = 20; x < 100; ++x) {
      const double depth = depthSign * (12.0 * std::sin(x * 0.15) * std::cos(y * 0.1) + slopeY * y);
      const cv::Vec3d world = centre.t() * cv::Vec3d(x - middle.x, y - middle.y, depth);
      const cv::Point l = project(left, world), r = project(right, world);
      scene.matches.push_back({x, y, l.x, l.y, r.x, r.y});
      scene.depth.push_back(depth);
    }
  return scene;
}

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

Outcome recover(const Scene& scene, DepthSign sign) {
  RunInputs inputs(scene.matches);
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
