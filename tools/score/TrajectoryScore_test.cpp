/*
 * Checks the scoring against synthetic data whose errors are known in advance, and the two readers
 * against small files written to the temporary directory. syntheticTruth() builds a wavy surface,
 * and syntheticRun() derives from it the three lists a reconstruction would deliver, with optional
 * defects. The tests then vary one defect at a time: mirrored or random depth, displaced side
 * positions, or lists that don't fit together. The expected limits depend on the sizes and
 * formulas of these two helpers, so they have to change together.
 */
#include "TrajectoryScore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

using score::GroundTruth;
using score::TrajectoryRow;

// 240 x 180 truth (twice the reference size); the terrain covers x 20..219, y 10..169,
// with a wavy depth. Side views see every point 4 pixels (2 reference pixels) to each side.
GroundTruth syntheticTruth() {
  GroundTruth truth;
  truth.width = 240;
  truth.height = 180;
  const size_t pixels = size_t(truth.width) * truth.height;
  truth.valid.assign(pixels, 0);
  truth.point.assign(3 * pixels, 0);
  truth.left.assign(2 * pixels, 0);
  truth.right.assign(2 * pixels, 0);
  for (int y = 10; y < 170; ++y) {
    for (int x = 20; x < 220; ++x) {
      const size_t p = size_t(y) * truth.width + x;
      truth.valid[p] = 1;
      // Depth stays within 49.6 to 50.4, a range of about 0.8, which is what the RMS percentages
      // refer to.
      const double depth = 50 + 0.4 * std::sin(x / 20.0) * std::cos(y / 15.0);
      const double point[3] = {x * 0.01, y * 0.01, depth};
      std::copy(point, point + 3, &truth.point[3 * p]);
      truth.left[2 * p] = x - 4;
      truth.left[2 * p + 1] = y;
      truth.right[2 * p] = x + 4;
      truth.right[2 * p + 1] = y;
    }
  }
  return truth;
}

// The three lists run in parallel: the same index means the same reference pixel.
struct RecoveredRun {
  std::vector<TrajectoryRow> left, centre, right;
};

// A recovered run over every reference pixel: the true point under a similarity transform
// (rotation about the depth axis, scale 3, shift), depth optionally mirrored or replaced by
// noise, side positions off by sideError reference pixels.
RecoveredRun syntheticRun(const GroundTruth& truth, bool mirrorDepth, bool noiseDepth,
                          double sideError) {
  // The fixed seed makes every run repeatable. The noise covers the same interval as the true
  // depth, so the noisy case differs in shape and not in spread.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(49.6, 50.4);
  RecoveredRun run;
  const double c = std::cos(0.3), s = std::sin(0.3);
  for (int n = 0; n < 90; ++n) {
    for (int m = 0; m < 120; ++m) {
      // The score looks up the nearest full pixel to the reference pixel centre 2m + 0.5.
      const size_t p = size_t(2 * n + 1) * truth.width + 2 * m + 1;
      // The score rounds 2m + 0.5 up to 2m + 1, so the point must be taken from that very pixel or
      // a perfect run would show an error.
      const double* t = &truth.point[3 * p];
      double z = noiseDepth ? noise(random) : t[2];
      // Mirrored before the scale and shift, so the alignment has to cope with a reflection and an
      // offset together.
      if (mirrorDepth) z = -z;
      const double x = 3 * (c * t[0] - s * t[1]) + 7, y = 3 * (s * t[0] + c * t[1]) - 2;
      run.centre.push_back({m, n, m, n, x, y, 3 * z + 100});
      // Side positions in reference pixels: true full-image position halved.
      const int li = int(std::lround((truth.left[2 * p] + 0.5) / 2 - 0.5 + sideError));
      const int ri = int(std::lround((truth.right[2 * p] + 0.5) / 2 - 0.5 + sideError));
      // Side rows leave the 3D point at zero because the score reads only their positions and
      // reference pixel.
      run.left.push_back({li, n, m, n, 0, 0, 0});
      run.right.push_back({ri, n, m, n, 0, 0, 0});
    }
  }
  return run;
}

TEST(TrajectoryScoreTest, SimilarityAlignmentAllowsTheDepthReversal) {
  const GroundTruth truth = syntheticTruth();
  // Each case gives the flags for syntheticRun() followed by the limits for the RMS percentage and
  // the depth correlation. The lower RMS limit of 15 makes sure random depth isn't aligned away.
  const struct {
    bool mirror, noise;
    double maxPercent, minPercent, minR, maxR;
    bool reversed;
  } cases[] = {
      {false, false, 0.5, 0.0, 0.99, 1.01, false},
      {true, false, 0.5, 0.0, 0.99, 1.01, true},
      {false, true, 100.0, 15.0, 0.0, 0.2, false},  // a broken reconstruction scores badly
  };
  for (const auto& c : cases) {
    const RecoveredRun run = syntheticRun(truth, c.mirror, c.noise, 0.0);
    score::Score result;
    std::string error;
    ASSERT_TRUE(
        score::scoreReconstruction(truth, run.left, run.centre, run.right, 120, 90, result, error))
        << error;
    EXPECT_EQ(result.trajectories, 120u * 90u);
    // Columns m = 10 to 109 hit x = 21 to 219 and rows n = 5 to 84 hit y = 11 to 169, which makes
    // 100 x 80.
    EXPECT_EQ(result.scored, 100u * 80u);  // the reference pixels on the terrain
    EXPECT_LE(result.rmsPercent, c.maxPercent) << c.mirror << c.noise;
    EXPECT_GE(result.rmsPercent, c.minPercent) << c.mirror << c.noise;
    EXPECT_GE(result.depthAbsR, c.minR);
    EXPECT_LE(result.depthAbsR, c.maxR);
    // With random depth either orientation may fit slightly better, so the flag means nothing
    // there.
    if (!c.noise) {
      EXPECT_EQ(result.depthReversed, c.reversed);
    }
    // Rounding leaves 0.25 in x and in y, together about 0.35, so the limit can't be much tighter.
    EXPECT_LT(result.leftMedianError, 0.6);
  }
}

TEST(TrajectoryScoreTest, SideViewErrorsAreInReferencePixels) {
  const GroundTruth truth = syntheticTruth();
  const RecoveredRun run = syntheticRun(truth, false, false, 3.0);
  score::Score result;
  std::string error;
  ASSERT_TRUE(
      score::scoreReconstruction(truth, run.left, run.centre, run.right, 120, 90, result, error));
  // A shift of 3 turns 8.25 into 11.25, stored as 11. The error is then 2.75 in x and 0.25 in y,
  // about 2.76, hence the tolerance.
  EXPECT_NEAR(result.leftMedianError, 3.0, 0.6);
  EXPECT_NEAR(result.rightMedianError, 3.0, 0.6);
}

TEST(TrajectoryScoreTest, FilesThatDoNotBelongTogetherAreRefused) {
  const GroundTruth truth = syntheticTruth();
  RecoveredRun shorter = syntheticRun(truth, false, false, 0);
  // One row less in a single list trips the size comparison.
  shorter.right.pop_back();
  RecoveredRun shifted = syntheticRun(truth, false, false, 0);
  // The sizes still match here, so only the comparison of reference pixels, row by row, can refuse
  // it.
  shifted.left[10].m += 1;
  RecoveredRun offTerrain = syntheticRun(truth, false, false, 0);
  for (auto* rows : {&offTerrain.left, &offTerrain.centre, &offTerrain.right}) {
    // All three lists are cut alike, so they pass the consistency checks and fail only for having
    // fewer than 4 points on the terrain.
    rows->resize(3);  // the first pixels of the top row: background
  }
  for (const RecoveredRun* run : {&shorter, &shifted, &offTerrain}) {
    score::Score result;
    std::string error;
    EXPECT_FALSE(score::scoreReconstruction(truth, run->left, run->centre, run->right, 120, 90,
                                            result, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(TrajectoryScoreTest, ReadsTruthAndTrajectoryFiles) {
  const std::string truthPath = testing::TempDir() + "truth_score.txt";
  const std::string trajPath = testing::TempDir() + "TrajectData01C.ijmnxyz";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(truthPath) << "# scenegen ground truth\n# image 4 3\n# x y X Y Z xl yl xr yr\n"
                              "1 2 0.5 0.25 50.125 0.5 2.0 1.5 2.0\n";
  std::ofstream(trajPath) << "# Created by IJMNXYZ data\n# Length : 1\n# Data :\n"
                             "5 2 5 2 1.000000 -2.500000 101.250000\n";
  GroundTruth truth;
  std::vector<TrajectoryRow> rows;
  std::string error;
  ASSERT_TRUE(score::readGroundTruth(truthPath, truth, error)) << error;
  EXPECT_EQ(truth.width, 4);
  EXPECT_EQ(truth.valid[2 * 4 + 1], 1);
  EXPECT_EQ(truth.valid[0], 0);
  // Pixel (1, 2) has index 2 * 4 + 1 = 9. The values compared exactly, such as 50.125 and 1.5,
  // have exact binary forms, so no tolerance is needed.
  EXPECT_EQ(truth.point[3 * 9 + 2], 50.125);
  EXPECT_EQ(truth.right[2 * 9], 1.5);
  ASSERT_TRUE(score::readTrajectoryFile(trajPath, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].i, 5);
  EXPECT_EQ(rows[0].z, 101.25);

  // Opening the file again truncates it, so only the bad content remains.
  std::ofstream(truthPath) << "# image 4 3\n9 9 1 2 3 4 5 6 7\n";  // outside the image
  EXPECT_FALSE(score::readGroundTruth(truthPath, truth, error));
  // The letter in the fourth column stops sscanf after three fields instead of seven.
  std::ofstream(trajPath) << "5 2 5 x 1 2 3\n";
  EXPECT_FALSE(score::readTrajectoryFile(trajPath, rows, error));
}

}  // namespace
