/*
 * Reads ground truth and trajectory files and measures how far a reconstruction is from the truth.
 * The two readers fill plain structures, which scoreReconstruction() joins through the reference
 * pixel (m, n) that each row names. It first collects the rows that land on terrain, then compares
 * their 3D points after alignment and their side positions directly. Failures are reported through
 * a false return and an error text.
 */
#include "TrajectoryScore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <Eigen/Geometry>

namespace score {

// The image line sizes the arrays, so it must precede the rows: until then width is 0 and any row
// counts as outside the image. After a failure, truth may be partly filled.
bool readGroundTruth(const std::string& path, GroundTruth& truth, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  truth = GroundTruth{};
  while (std::getline(in, line)) {
    // This test for a leading "# image " has to come before the comment skip below, which would
    // swallow the line.
    if (line.rfind("# image ", 0) == 0) {
      if (std::sscanf(line.c_str(), "# image %d %d", &truth.width, &truth.height) != 2 ||
          truth.width <= 0 || truth.height <= 0 || truth.width > 8192 || truth.height > 8192) {
        error = path + ": bad image line";
        return false;
      }
      const size_t pixels = size_t(truth.width) * truth.height;
      truth.valid.assign(pixels, 0);
      truth.point.assign(3 * pixels, 0.0);
      truth.left.assign(2 * pixels, 0.0);
      truth.right.assign(2 * pixels, 0.0);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    int x, y;
    double v[7];
    if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf %lf", &x, &y, &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6]) != 9 ||
        x < 0 || y < 0 || x >= truth.width || y >= truth.height) {
      error = path + ": bad row: " + line;
      return false;
    }
    // Row-major index: pixel (1, 2) in an image 4 wide is p = 9, with its point at 27 to 29 and
    // its side positions at 18 and 19.
    const size_t p = size_t(y) * truth.width + x;
    truth.valid[p] = 1;
    std::copy(v, v + 3, &truth.point[3 * p]);
    std::copy(v + 3, v + 5, &truth.left[2 * p]);
    std::copy(v + 5, v + 7, &truth.right[2 * p]);
  }
  if (truth.width == 0) {
    error = path + ": no \"# image W H\" line";
    return false;
  }
  return true;
}

// Rows are cleared only once the file is open. A malformed line stops the reading and leaves the
// rows before it in place.
bool readTrajectoryFile(const std::string& path, std::vector<TrajectoryRow>& rows,
                        std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  rows.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    TrajectoryRow row;
    if (std::sscanf(line.c_str(), "%d %d %d %d %lf %lf %lf", &row.i, &row.j, &row.m, &row.n, &row.x,
                    &row.y, &row.z) != 7) {
      error = path + ": bad row: " + line;
      return false;
    }
    rows.push_back(row);
  }
  return true;
}

namespace {

// Takes a copy because nth_element reorders it. With an even count it returns the upper middle
// value, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  return values[middle];
}

// RMS distance after the best similarity transform taking `from` onto `to` (3 x n).
double alignedRms(const Eigen::Matrix3Xd& from, const Eigen::Matrix3Xd& to) {
  // umeyama fits rotation, shift and, through the last argument, scale. Its rotation never
  // includes a reflection, which is why the caller has to try mirrored points separately.
  const Eigen::Matrix4d transform = Eigen::umeyama(from, to, true);
  const Eigen::Matrix3Xd moved =
      (transform.topLeftCorner<3, 3>() * from).colwise() + transform.topRightCorner<3, 1>();
  return std::sqrt((moved - to).colwise().squaredNorm().mean());
}

// The sign is dropped so that mirrored depth correlates as well as direct depth. A constant input
// has no variance and yields 0 instead of a division by zero.
double absCorrelation(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  const Eigen::VectorXd da = a.array() - a.mean(), db = b.array() - b.mean();
  const double denominator = std::sqrt(da.squaredNorm() * db.squaredNorm());
  return denominator > 0 ? std::abs(da.dot(db) / denominator) : 0.0;
}

}  // namespace

// Row k of the three lists must describe the same trajectory. The 3D points are taken from the
// centre list; the side lists supply only their i, j positions.
bool scoreReconstruction(const GroundTruth& truth, const std::vector<TrajectoryRow>& left,
                         const std::vector<TrajectoryRow>& centre,
                         const std::vector<TrajectoryRow>& right, int refWidth, int refHeight,
                         Score& result, std::string& error) {
  if (left.size() != centre.size() || right.size() != centre.size()) {
    error = "the three files hold different numbers of trajectories";
    return false;
  }
  const double toFullX = double(truth.width) / refWidth, toFullY = double(truth.height) / refHeight;
  std::vector<size_t> rows, pixels;
  for (size_t k = 0; k < centre.size(); ++k) {
    if (left[k].m != centre[k].m || left[k].n != centre[k].n || right[k].m != centre[k].m ||
        right[k].n != centre[k].n) {
      error =
          "row " + std::to_string(k + 1) + " names different reference pixels in the three files";
      return false;
    }
    // Centre of the reference pixel in the full image, as a resize maps it.
    const int x = int(std::lround((centre[k].m + 0.5) * toFullX - 0.5));
    // At a factor of 2, row 10 maps to 10.5 * 2 - 0.5 = 20.5, which lround takes away from zero to
    // 21.
    const int y = int(std::lround((centre[k].n + 0.5) * toFullY - 0.5));
    if (x < 0 || y < 0 || x >= truth.width || y >= truth.height) continue;
    const size_t p = size_t(y) * truth.width + x;
    if (!truth.valid[p]) continue;
    // rows and pixels grow together: entry s pairs a trajectory with its truth pixel.
    rows.push_back(k);
    pixels.push_back(p);
  }
  // Filled in before the count check, so a caller refused for too few points can still see both
  // counts.
  result = Score{};
  result.trajectories = centre.size();
  result.scored = rows.size();
  if (rows.size() < 4) {
    error = "fewer than 4 trajectories lie on the terrain";
    return false;
  }

  Eigen::Matrix3Xd recovered(3, rows.size()), expected(3, rows.size());
  std::vector<double> leftErrors, rightErrors;
  for (size_t s = 0; s < rows.size(); ++s) {
    const TrajectoryRow& c = centre[rows[s]];
    recovered.col(s) << c.x, c.y, c.z;
    expected.col(s) << truth.point[3 * pixels[s]], truth.point[3 * pixels[s] + 1],
        truth.point[3 * pixels[s] + 2];
    auto sideError = [&](const TrajectoryRow& row, const std::vector<double>& side) {
      // Inverse of the mapping above, without rounding: full position 17 at factor 2 becomes 17.5
      // / 2 - 0.5 = 8.25.
      const double tx = (side[2 * pixels[s]] + 0.5) / toFullX - 0.5;
      const double ty = (side[2 * pixels[s] + 1] + 0.5) / toFullY - 0.5;
      return std::hypot(row.i - tx, row.j - ty);
    };
    leftErrors.push_back(sideError(left[rows[s]], truth.left));
    rightErrors.push_back(sideError(right[rows[s]], truth.right));
  }

  // Orthography cannot tell a shape from its mirror image in depth: try both.
  Eigen::Matrix3Xd mirrored = recovered;
  mirrored.row(2) *= -1.0;
  const double direct = alignedRms(recovered, expected);
  const double reversed = alignedRms(mirrored, expected);
  // On a tie the unmirrored reading wins.
  result.depthReversed = reversed < direct;
  const double depthRange = expected.row(2).maxCoeff() - expected.row(2).minCoeff();
  // The residual is in truth units because the recovered points are moved onto the truth, so it
  // can be divided by the true depth range. A flat truth reports 0.
  result.rmsPercent = depthRange > 0 ? 100.0 * std::min(direct, reversed) / depthRange : 0.0;
  result.depthAbsR = absCorrelation(recovered.row(2).transpose(), expected.row(2).transpose());
  result.leftMedianError = median(leftErrors);
  result.rightMedianError = median(rightErrors);
  return true;
}

}  // namespace score
