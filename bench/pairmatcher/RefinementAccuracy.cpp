// refinement_accuracy: the sub-pixel refinement's accuracy beside dense optical flow (the
// library's DIS, medium preset, on the full-size images), both sampled on the matcher's
// working grid, in one run on the same images.
//
//   refinement_accuracy scene DIR      a scenegen reconstruction (view_00..02.png, truth_00.txt):
//                                      both pairs matched, factorized and scored
//   refinement_accuracy stereo L R GT  a rectified pair with the reference's disparity (8-bit,
//                                      0 unknown): end-point error on the grid, full-size pixels
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "objmesh/ObjMesh.h"
#include "pairmatcher/MatcherCore.h"
#include "pairmatcher/SubpixelRefinement.h"
#include "shaperecovery/RecoveryRun.h"
#include "shaperecovery/TrajectoryAssembly.h"
#include "tools/score/TrajectoryScore.h"

namespace matcher {
namespace {

const cv::Vec3b kBlue(255, 0, 0);

// Matches of every working pixel, in working pixels, with their whole-pixel picks.
struct GridMatches {
  std::vector<CDPPick> picks;
  std::vector<SubpixelPoint> refined;
};

cv::Point2f toFull(float wx, float wy, cv::Size full, cv::Size work) {
  return {(wx + 0.5f) * full.width / work.width - 0.5f,
          (wy + 0.5f) * full.height / work.height - 0.5f};
}
SubpixelPoint toWorking(const cv::Point2f& p, cv::Size full, cv::Size work) {
  return {(p.x + 0.5f) * work.width / full.width - 0.5f,
          (p.y + 0.5f) * work.height / full.height - 0.5f};
}

struct Matched {
  cv::Mat workReference;
  GridMatches whole, refined, dense;
};

// The 2DCDP match, its refinement, and DIS flow on the full-size images sampled at the
// centres of the working pixels.
Matched matchPair(const cv::Mat& reference, const cv::Mat& input) {
  Matched m;
  std::unique_ptr<CDP> core = matcher::createMatcherCore(true, 4);
  core->SetReferenceImage(reference);
  core->SetInputImage(input);
  core->NextCDP();
  m.workReference = core->ReferenceImage().clone();
  const std::vector<CDPPick>& picks = core->PickTable();
  m.whole.picks = picks;
  for (const CDPPick& p : picks) m.whole.refined.push_back({float(p.x), float(p.y)});
  SubpixelRefiner refiner;
  refiner.SetImages(reference, input);
  m.refined.picks = picks;
  m.refined.refined = refiner.Refine(picks, m.workReference, kBlue);

  cv::Mat a, b, flow;
  cv::cvtColor(reference, a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(input, b, cv::COLOR_BGR2GRAY);
  cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(a, b, flow);
  const cv::Size work = m.workReference.size();
  cv::Mat sampleX(work, CV_32F), sampleY(work, CV_32F), sampled;
  for (int r = 0; r < work.height; ++r)
    for (int c = 0; c < work.width; ++c) {
      const cv::Point2f p = toFull(float(c), float(r), reference.size(), work);
      sampleX.at<float>(r, c) = p.x;
      sampleY.at<float>(r, c) = p.y;
    }
  cv::remap(flow, sampled, sampleX, sampleY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  for (int r = 0; r < work.height; ++r)
    for (int c = 0; c < work.width; ++c) {
      const cv::Point2f p = toFull(float(c), float(r), reference.size(), work);
      const cv::Vec2f f = sampled.at<cv::Vec2f>(r, c);
      const SubpixelPoint q = toWorking(p + cv::Point2f(f[0], f[1]), input.size(), work);
      m.dense.refined.push_back(q);
      m.dense.picks.push_back(CDPPick{int16_t(std::lround(q.x)), int16_t(std::lround(q.y)), 0, 0});
    }
  return m;
}

// Factorizes the matches of both pairs and scores the shape; -1 when that fails.
double shapeError(const cv::Mat& workReference, const GridMatches& left, const GridMatches& right,
                  const score::GroundTruth& truth, const std::string& directory) {
  recovery::TrajectoryAssembly assembly;
  const uint32_t w = uint32_t(workReference.cols), len = uint32_t(left.picks.size());
  assembly.storeLeftResult(len, w, left.picks);
  assembly.storeRightResult(len, w, right.picks);
  assembly.storeRefinement(0, len, w, left.refined, left.refined.size());
  assembly.storeRefinement(1, len, w, right.refined, right.refined.size());
  recovery::RecoveryRun run;
  OBJ_MESH::Mesh mesh;
  if (!run.assemble(workReference, assembly, mesh) || !run.reconstruct()) return -1;
  const std::array<std::string, 3> files = run.writeTrajectoryFiles(directory, 99);
  std::vector<score::TrajectoryRow> rows[3];
  std::string error;
  for (int v = 0; v < 3; ++v) {
    if (!score::readTrajectoryFile(files[v], rows[v], error)) return -1;
  }
  score::Score result;
  if (!score::scoreReconstruction(truth, rows[0], rows[1], rows[2], workReference.cols,
                                  workReference.rows, result, error)) {
    return -1;
  }
  return result.rmsPercent;
}

// RMS distance, in working pixels, of the matches from their truth over the terrain.
double matchError(const GridMatches& m, const score::GroundTruth& truth,
                  const std::vector<double>& side, cv::Size work) {
  double sum = 0;
  int count = 0;
  for (int r = 0; r < work.height; ++r)
    for (int c = 0; c < work.width; ++c) {
      const cv::Point2f p = toFull(float(c), float(r), {truth.width, truth.height}, work);
      // The truth between the four full-size pixels around the working pixel's centre.
      const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
      if (x < 0 || y < 0 || x + 1 >= truth.width || y + 1 >= truth.height) continue;
      const float fx = p.x - x, fy = p.y - y;
      cv::Point2f trueSide(0, 0);
      bool valid = true;
      for (int k = 0; k < 4; ++k) {
        const size_t q = size_t(y + k / 2) * truth.width + x + k % 2;
        valid = valid && truth.valid[q];
        const float w = (k % 2 ? fx : 1 - fx) * (k / 2 ? fy : 1 - fy);
        trueSide += w * cv::Point2f(float(side[2 * q]), float(side[2 * q + 1]));
      }
      if (!valid) continue;
      const SubpixelPoint t = toWorking(trueSide, {truth.width, truth.height}, work);
      const SubpixelPoint& q = m.refined[size_t(r) * work.width + c];
      sum += std::pow(q.x - t.x, 2) + std::pow(q.y - t.y, 2);
      ++count;
    }
  return std::sqrt(sum / std::max(count, 1));
}

int scene(const std::string& dir) {
  const cv::Mat left = cv::imread(dir + "/view_00.png"), centre = cv::imread(dir + "/view_01.png"),
                right = cv::imread(dir + "/view_02.png");
  score::GroundTruth truth;
  std::string error;
  if (left.empty() || centre.empty() || right.empty() ||
      !score::readGroundTruth(dir + "/truth_00.txt", truth, error)) {
    std::fprintf(stderr, "refinement_accuracy: cannot read the scene in %s\n", dir.c_str());
    return 2;
  }
  const Matched l = matchPair(centre, left), r = matchPair(centre, right);
  const cv::Size work = l.workReference.size();
  std::printf("shape_rms_percent whole %.3f refined %.3f dis %.3f\n",
              shapeError(l.workReference, l.whole, r.whole, truth, dir),
              shapeError(l.workReference, l.refined, r.refined, truth, dir),
              shapeError(l.workReference, l.dense, r.dense, truth, dir));
  std::printf("match_rms_working_px refined %.4f %.4f dis %.4f %.4f\n",
              matchError(l.refined, truth, truth.left, work),
              matchError(r.refined, truth, truth.right, work),
              matchError(l.dense, truth, truth.left, work),
              matchError(r.dense, truth, truth.right, work));
  return 0;
}

// Mean end-point error on the grid where the truth is known and the true match lies inside
// the input, in working pixels (the unit of the matches) and in full-size pixels, and the
// share of points off by more than one working pixel.
void endPointError(const char* name, const GridMatches& m, const cv::Mat& disparity,
                   cv::Size work) {
  double sumWorking = 0, sumFull = 0;
  int count = 0, over = 0;
  const cv::Size full = disparity.size();
  for (int r = 0; r < work.height; ++r)
    for (int c = 0; c < work.width; ++c) {
      const cv::Point2f p = toFull(float(c), float(r), full, work);
      const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
      const int d = disparity.at<uchar>(y, x);
      if (d == 0 || p.x - d < 0) continue;
      const SubpixelPoint& q = m.refined[size_t(r) * work.width + c];
      const SubpixelPoint truth = toWorking({p.x - d, p.y}, full, work);
      const double e = std::hypot(q.x - truth.x, q.y - truth.y);
      const cv::Point2f found = toFull(q.x, q.y, full, work);
      sumWorking += e;
      sumFull += std::hypot(found.x - (p.x - d), found.y - p.y);
      over += e > 1.0;
      ++count;
    }
  std::printf(
      "%s mean_epe_working_px %.3f over_1_working_px_percent %.1f mean_epe_full_px %.2f "
      "points %d\n",
      name, sumWorking / count, 100.0 * over / count, sumFull / count, count);
}

int stereo(const std::string& leftPath, const std::string& rightPath, const std::string& gtPath) {
  const cv::Mat left = cv::imread(leftPath), right = cv::imread(rightPath),
                disparity = cv::imread(gtPath, cv::IMREAD_GRAYSCALE);
  if (left.empty() || right.empty() || disparity.size() != left.size()) {
    std::fprintf(stderr, "refinement_accuracy: cannot read the pair\n");
    return 2;
  }
  const Matched m = matchPair(left, right);
  endPointError("whole", m.whole, disparity, m.workReference.size());
  endPointError("refined", m.refined, disparity, m.workReference.size());
  endPointError("dis", m.dense, disparity, m.workReference.size());
  return 0;
}

}  // namespace
}  // namespace matcher

int main(int argc, char** argv) {
  cv::setNumThreads(4);
  if (argc == 3 && std::string(argv[1]) == "scene") return matcher::scene(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "stereo") {
    return matcher::stereo(argv[2], argv[3], argv[4]);
  }
  std::fprintf(stderr, "usage: refinement_accuracy scene DIR | stereo LEFT RIGHT DISPARITY\n");
  return 2;
}
