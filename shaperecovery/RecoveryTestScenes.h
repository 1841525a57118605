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
