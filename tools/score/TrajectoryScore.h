// Accuracy of one reconstruction against the scene's ground truth: the 3D points of the
// centre view after the best similarity alignment, and the matched positions in the side
// views.
#pragma once

#include <string>
#include <vector>

namespace score {

// One row of a trajectory file: positions i, j in the view, m, n in the reference image,
// and the recovered point.
struct TrajectoryRow {
  int i, j, m, n;
  double x, y, z;
};

// Ground truth of the centre view at full image resolution.
struct GroundTruth {
  int width = 0, height = 0;
  std::vector<unsigned char> valid;  // per pixel, row-major
  std::vector<double> point;         // X, Y, Z in the centre camera's frame
  std::vector<double> left, right;   // true positions in the side views (x, y)
};

struct Score {
  size_t trajectories = 0;
  size_t scored = 0;           // trajectories whose reference pixel shows the terrain
  double rmsPercent = 0;       // RMS 3D error in percent of the true depth range
  bool depthReversed = false;  // the better alignment mirrored the recovered depth
  double depthAbsR = 0;        // |Pearson r| of recovered and true depth
  double leftMedianError = 0;  // matched minus true position, in reference pixels
  double rightMedianError = 0;
};

// False with `error` set when a file cannot be read or is malformed.
bool readGroundTruth(const std::string& path, GroundTruth& truth, std::string& error);
bool readTrajectoryFile(const std::string& path, std::vector<TrajectoryRow>& rows,
                        std::string& error);

// The three files' rows must belong together (same count, same reference pixels). The
// reference image is refWidth x refHeight, a resize of the full image. False with `error`
// set when they do not, or fewer than 4 trajectories fall on the terrain.
bool scoreReconstruction(const GroundTruth& truth, const std::vector<TrajectoryRow>& left,
                         const std::vector<TrajectoryRow>& centre,
                         const std::vector<TrajectoryRow>& right, int refWidth, int refHeight,
                         Score& result, std::string& error);

}  // namespace score
