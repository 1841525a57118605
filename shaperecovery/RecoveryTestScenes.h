// Collected run inputs for tests and benchmarks: a blue 120 x 90 reference with object
// pixels and the two match lists of a surface seen from the left and the right.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "shaperecovery/TrajectoryAssembly.h"

namespace recoveryscenes {

using recovery::PickPoint;
using recovery::RefinedPoint;
using recovery::TrajectoryAssembly;

constexpr int kWidth = TrajectoryAssembly::kReferenceWidth;
constexpr int kHeight = TrajectoryAssembly::kReferenceHeight;

struct PixelMatch {
  int x, y;            // object pixel of the reference
  int leftX, leftY;    // its match in the left view
  int rightX, rightY;  // its match in the right view
};

// A bumpy surface seen from three directions: the side views turn it by 0.3 rad about
// the vertical axis through the reference's centre column, one each way, and round each
// turned point to its pixel.
inline std::vector<PixelMatch> surfaceMatches(int x0, int y0, int width, int height) {
  const double centre = kWidth / 2.0;
  const double turn = 0.3;
  std::vector<PixelMatch> matches;
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x) {
      const double depth = 12.0 * std::sin(x * 0.2) * std::cos(y * 0.15);
      const double across = x - centre;
      const int left = int(std::lround(centre + std::cos(turn) * across + std::sin(turn) * depth));
      const int right = int(std::lround(centre + std::cos(turn) * across - std::sin(turn) * depth));
      matches.push_back({x, y, left, y, right, y});
    }
  return matches;
}

// The scene of the process tests: an 80 x 60 patch of the bumpy surface in the middle of
// the reference.
inline std::vector<PixelMatch> testSceneMatches() { return surfaceMatches(20, 15, 80, 60); }

// Axes of an orthographic camera `elevation` rad above the horizon, turned `azimuth` rad
// round the vertical axis (z up; growing azimuth moves the camera to its right): rows
// right, down, forward in world coordinates.
inline cv::Matx33d cameraAxes(double azimuth, double elevation) {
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
  // The side views' positions before rounding, as a sub-pixel refinement measures them:
  // one for each reference pixel (row by row), a pixel outside the patch at its own place.
  std::vector<RefinedPoint> left, right;
};

inline Scene bumpyScene(double depthSign, double step, double slopeY) {
  const double elevation = 40.0 * CV_PI / 180.0;
  const cv::Matx33d centre = cameraAxes(0.0, elevation);
  const cv::Matx33d left = cameraAxes(-step, elevation), right = cameraAxes(step, elevation);
  const cv::Point2d middle(kWidth / 2.0, kHeight / 2.0);
  auto project = [&](const cv::Matx33d& camera, const cv::Vec3d& world) {
    const cv::Vec3d p = camera * world;
    return RefinedPoint{float(middle.x + p[0]), float(middle.y + p[1])};
  };
  auto pixel = [](const RefinedPoint& p) {
    return cv::Point(int(std::lround(p.x)), int(std::lround(p.y)));
  };
  Scene scene;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      scene.left.push_back(RefinedPoint{float(x), float(y)});
      scene.right.push_back(RefinedPoint{float(x), float(y)});
    }
  for (int y = 15; y < 75; ++y)
    for (int x = 20; x < 100; ++x) {
      const double depth = depthSign * (12.0 * std::sin(x * 0.15) * std::cos(y * 0.1) + slopeY * y);
      const cv::Vec3d world = centre.t() * cv::Vec3d(x - middle.x, y - middle.y, depth);
      const RefinedPoint l = project(left, world), r = project(right, world);
      const int at = y * kWidth + x;
      scene.left[at] = l;
      scene.right[at] = r;
      scene.matches.push_back({x, y, pixel(l).x, pixel(l).y, pixel(r).x, pixel(r).y});
      scene.depth.push_back(depth);
    }
  return scene;
}

// The pixels of testSceneMatches, showing a patch whose decomposition comes out mirrored in
// depth: the camera order has to mirror it back.
inline std::vector<PixelMatch> reversedSceneMatches() {
  return bumpyScene(1.0, 0.175, -1.6).matches;
}

// Both match lists over the whole reference: the given pixels as matched, every other
// pixel matched to itself (as a matcher reports background pixels too).
struct MatchLists {
  std::vector<PickPoint> left;
  std::vector<PickPoint> right;
};

inline MatchLists matchLists(const std::vector<PixelMatch>& matches) {
  MatchLists lists{std::vector<PickPoint>(kWidth * kHeight),
                   std::vector<PickPoint>(kWidth * kHeight)};
  for (int p = 0; p < kWidth * kHeight; ++p) {
    lists.left[p] = lists.right[p] = PickPoint{int16_t(p % kWidth), int16_t(p / kWidth), 0, 0};
  }
  for (const PixelMatch& m : matches) {
    lists.left[m.y * kWidth + m.x] = PickPoint{int16_t(m.leftX), int16_t(m.leftY), 0, 0};
    lists.right[m.y * kWidth + m.x] = PickPoint{int16_t(m.rightX), int16_t(m.rightY), 0, 0};
  }
  return lists;
}

// The reference: blue background, the matched pixels in an object colour.
inline cv::Mat referenceImage(const std::vector<PixelMatch>& matches) {
  cv::Mat reference(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 0, 0));
  for (const PixelMatch& m : matches) {
    reference.at<cv::Vec3b>(m.y, m.x) = cv::Vec3b(uint8_t(40 + m.x), uint8_t(80 + m.y), 120);
  }
  return reference;
}

// The inputs of one run, stored as the component stores them.
struct RunInputs {
  cv::Mat reference;
  TrajectoryAssembly assembly;

  explicit RunInputs(const std::vector<PixelMatch>& matches) : reference(referenceImage(matches)) {
    const MatchLists lists = matchLists(matches);
    assembly.storeLeftResult(kWidth * kHeight, kWidth, lists.left);
    assembly.storeRightResult(kWidth * kHeight, kWidth, lists.right);
  }
};

}  // namespace recoveryscenes
