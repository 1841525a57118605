/*
 * Checks the factorization against answers known beforehand. Scene turns random points by three
 * fixed rotations and keeps two rotated coordinates per view as measurement rows, with the third
 * available as the true depth. The tests factorize such matrices, directly or through the
 * controller, and compare positions, depths and the metric matrix with values worked out here. The
 * remaining cases cover input without spread, frame numbers out of range and the writing of
 * results into trajectory records.
 */
#include "shaperecovery/Factorization.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace recovery {

namespace {

struct Point3 {
  double x, y, z;
};

// Rotation about the vertical axis by yaw, then about the horizontal axis by pitch.
void rotation(double yaw, double pitch, double r[3][3]) {
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const double a[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double b[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      r[i][j] = 0;
      // The product is b times a, so the yaw acts on a point first; two zero angles give the
      // identity.
      for (int k = 0; k < 3; ++k) r[i][j] += b[i][k] * a[k][j];
    }
}

// Noise-free orthographic views of a rigid point set: per view the first two rotated
// coordinates plus an image offset, and the third as the true depth.
struct Scene {
  std::vector<Point3> points;
  double rotations[3][3][3];
  double offsets[3][2] = {{40, 50}, {60, 45}, {80, 40}};
  MatrixMN measurement;

  explicit Scene(int count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-20.0, 20.0);
    for (int k = 0; k < count; ++k) {
      points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    // The viewing directions must differ: with one shared rotation the centred rows would only
    // repeat two directions and have rank 2.
    rotation(-0.20, 0.05, rotations[0]);
    rotation(0.0, 0.0, rotations[1]);
    rotation(0.25, -0.04, rotations[2]);
    measurement.allocate(6, count);
    for (int view = 0; view < 3; ++view)
      for (int k = 0; k < count; ++k)
        for (int row = 0; row < 2; ++row)
          measurement.row(2 * view + row)[k] = rotated(view, k, row) + offsets[view][row];
  }

  double rotated(int view, int k, int row) const {
    const double* r = rotations[view][row];
    return r[0] * points[k].x + r[1] * points[k].y + r[2] * points[k].z;
  }

  double centredDepth(int view, int k) const {
    // Centring the measurement leaves no trace of the mean depth, so only depths relative to the
    // mean can be compared.
    double mean = 0;
    for (size_t q = 0; q < points.size(); ++q) mean += rotated(view, int(q), 2);
    return rotated(view, k, 2) - mean / double(points.size());
  }
};

TEST(Orthographic, NoiseFreeViewsReprojectToTheMeasuredPositionsWithRigidDepth) {
  const Scene scene(60);
  FactorizationController controller;
  controller.factorize(Orthographic(), scene.measurement);
  ASSERT_EQ(controller.model().frames(), 3);
  ASSERT_EQ(controller.model().points(), 60);
  EXPECT_EQ(controller.model().dataRank(), 3);
  for (int view = 0; view < 3; ++view) {
    const MatrixMN shape = controller.model().shapeOfFrame(view);
    ASSERT_EQ(shape.rows(), 3);
    ASSERT_EQ(shape.cols(), 60);
    // The depth is known up to a mirror of the whole shape.
    const double sign = (shape.row(2)[0] - 100.0) * scene.centredDepth(view, 0) < 0 ? -1.0 : 1.0;
    // The sign found at point 0 holds for the whole view, so a shape with only some depths
    // mirrored fails.
    for (int k = 0; k < 60; ++k) {
      EXPECT_NEAR(shape.row(0)[k], scene.measurement.row(2 * view)[k], 1e-6) << view << "/" << k;
      EXPECT_NEAR(shape.row(1)[k], scene.measurement.row(2 * view + 1)[k], 1e-6);
      EXPECT_NEAR(shape.row(2)[k] - 100.0, sign * scene.centredDepth(view, k), 1e-6);
    }
  }
}

// With noise the conditions on the camera rows (m·L·m = 1, n·L·n = 1, m·L·n = 0 in every
// view) contradict each other: the metric matrix must be their least-squares solution, here
// found by a general solver from the conditions themselves.
TEST(Orthographic, MetricMatrixIsTheLeastSquaresSolutionOfTheRowConditions) {
  Scene scene(40);
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 40; ++k) scene.measurement.row(r)[k] += noise(random);
  Orthographic model;
  model.factorize(scene.measurement);

  // The rank-three basis of the centred data, found as the model finds it.
  MatrixMN scatter(6, 6);
  std::vector<double> column(6);
  for (int k = 0; k < 40; ++k) {
    for (int r = 0; r < 6; ++r) {
      double mean = 0;
      for (int q = 0; q < 40; ++q) mean += scene.measurement.row(r)[q];
      column[r] = scene.measurement.row(r)[k] - mean / 40;
    }
    // Sums each centred column times its transpose. The left singular vectors of this 6 x 6 sum
    // are those of the centred data, and the sum relies on the matrix starting at zero.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) scatter.row(i)[j] += column[i] * column[j];
  }
  VectorN values(6);
  MatrixMN basis;
  // The column signs must match the model's: flipping one basis column would flip two off-diagonal
  // entries of the metric matrix.
  scatter.svdLeft(values, basis);

  // Unknowns L00, L11, L22, L12, L20, L01; one condition per row.
  cv::Mat conditions(9, 6, CV_64F), wanted(9, 1, CV_64F);
  auto condition = [&](int at, const double* p, const double* q, double value) {
    // The coefficients of p·L·q for a symmetric L, where an off-diagonal unknown collects two
    // products. With p = (1, 2, 3) and q = (4, 5, 6) the row is 4, 10, 18, 27, 18, 13.
    const double row[6] = {p[0] * q[0],
                           p[1] * q[1],
                           p[2] * q[2],
                           p[1] * q[2] + p[2] * q[1],
                           p[2] * q[0] + p[0] * q[2],
                           p[0] * q[1] + p[1] * q[0]};
    for (int c = 0; c < 6; ++c) conditions.at<double>(at, c) = row[c];
    wanted.at<double>(at) = value;
  };
  for (int f = 0; f < 3; ++f) {
    const double* m = basis.row(2 * f);
    const double* n = basis.row(2 * f + 1);
    // Three conditions for each of three views give nine equations in six unknowns, which the SVD
    // solver below settles by least squares.
    condition(3 * f, m, m, 1.0);
    condition(3 * f + 1, n, n, 1.0);
    condition(3 * f + 2, m, n, 0.0);
  }
  cv::Mat solution;
  ASSERT_TRUE(cv::solve(conditions, wanted, solution, cv::DECOMP_SVD));
  const double* l = solution.ptr<double>();
  const double expected[3][3] = {{l[0], l[5], l[4]}, {l[5], l[1], l[3]}, {l[4], l[3], l[2]}};
  const MatrixMN& metric = model.metric();
  ASSERT_EQ(metric.rows(), 3);
  // Negating a 3 x 3 matrix negates its determinant, so opposite signs here mean the model holds
  // the negated solution. The last check then requires the model's determinant to be positive.
  const double sign =
      metric.determinant() * cv::determinant(cv::Mat(3, 3, CV_64F, (void*)expected)) < 0 ? -1 : 1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(metric.row(i)[j], sign * expected[i][j], 1e-9) << i << j;
  EXPECT_GT(metric.determinant(), 0.0);
}

TEST(Orthographic, EqualColumnsGiveTheMeanPositionAndTheDepthOffset) {
  MatrixMN measurement(6, 5);
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 5; ++k) measurement.row(r)[k] = 10.0 * r + 3.0;
  Orthographic model;
  model.factorize(measurement);
  EXPECT_EQ(model.dataRank(), 0);
  for (int view = 0; view < 3; ++view) {
    const MatrixMN shape = model.shapeOfFrame(view);
    for (int k = 0; k < 5; ++k) {
      EXPECT_DOUBLE_EQ(shape.row(0)[k], 20.0 * view + 3.0);
      EXPECT_DOUBLE_EQ(shape.row(1)[k], 20.0 * view + 13.0);
      EXPECT_DOUBLE_EQ(shape.row(2)[k], 100.0);
    }
  }
}

TEST(Orthographic, FramesOutOfRangeReportAndGiveZeros) {
  const Scene scene(10);
  Orthographic model;
  model.factorize(scene.measurement);
  // Of the three calls captured, the two for frame 3 write a line each, while frame 2, the last
  // valid one, writes none.
  testing::internal::CaptureStderr();
  const MatrixMN outside = model.shapeOfFrame(3);
  const MatrixMN matrix = model.frameMatrix(3);
  const MatrixMN inside = model.shapeOfFrame(2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "index size is lager than frames 3\nindex size is lager than frames 3\n");
  ASSERT_EQ(outside.cols(), 10);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(outside.row(2)[k], 0.0);
  // Shows that the zeros above come from the range check, not from an empty solution.
  EXPECT_NE(inside.row(2)[0], 0.0);
  EXPECT_EQ(matrix.rows(), 3);
  EXPECT_EQ(matrix.row(1)[1], 0.0);
  EXPECT_EQ(model.frameVector().size(), 3);
}

TEST(FactorizationController, ReconstructedViewsFillOnlyThePointsOfEachRecord) {
  const Scene scene(20);
  TrajectData data(3);
  ASSERT_TRUE(data.Malloc(20));
  for (int view = 0; view < 3; ++view)
    for (int k = 0; k < 20; ++k) data.buffer(view)[k] = IJMNXYZ{k, view, 100 + k, 7, 0, 0, 0};
  FactorizationController controller;
  controller.factorize(Orthographic(), scene.measurement);
  for (int view = 0; view < 3; ++view) {
    ASSERT_TRUE(controller.reconstructView(data, view));
    const MatrixMN shape = controller.model().shapeOfFrame(view);
    for (int k = 0; k < 20; ++k) {
      const IJMNXYZ& r = data.buffer(view)[k];
      EXPECT_EQ(r.i, k);
      EXPECT_EQ(r.j, view);
      EXPECT_EQ(r.m, 100 + k);
      EXPECT_EQ(r.n, 7);
      EXPECT_EQ(r.x, static_cast<float>(shape.row(0)[k]));
      EXPECT_EQ(r.y, static_cast<float>(shape.row(1)[k]));
      EXPECT_EQ(r.z, static_cast<float>(shape.row(2)[k]));
    }
  }
  // Five records cannot take twenty points.
  TrajectData tooSmall(3);
  ASSERT_TRUE(tooSmall.Malloc(5));
  EXPECT_FALSE(controller.reconstructView(tooSmall, 0));
}

}  // namespace

}  // namespace recovery
