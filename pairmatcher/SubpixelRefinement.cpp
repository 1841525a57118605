#include "pairmatcher/SubpixelRefinement.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

// Between working pixels and full-size pixels: a resize maps pixel centres onto each other.
struct Scale {
  float x, y;
  cv::Point2f toFull(float wx, float wy) const {
    return {(wx + 0.5f) * x - 0.5f, (wy + 0.5f) * y - 0.5f};
  }
  SubpixelPoint toWorking(const cv::Point2f& p) const {
    return {(p.x + 0.5f) / x - 0.5f, (p.y + 0.5f) / y - 0.5f};
  }
};

float distance(const SubpixelPoint& a, const SubpixelPoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

float median(std::vector<float>& values) {
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  return values[middle];
}

cv::TermCriteria trackingStop() {
  return cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS,
                          SubpixelRefiner::kIterations, SubpixelRefiner::kStepLimit);
}

void buildPyramid(const cv::Mat& image, std::vector<cv::Mat>& pyramid, cv::Size& size) {
  pyramid.clear();
  size = image.size();
  if (image.empty()) return;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  const cv::Size window(SubpixelRefiner::kWindow, SubpixelRefiner::kWindow);
  cv::buildOpticalFlowPyramid(grey, pyramid, window, SubpixelRefiner::kLevels);
}

// The working grid: which pixels are refined, which of them are confirmed, and the
// full-size motion of the confirmed ones.
struct Grid {
  int width, height;
  std::vector<size_t> pixels;
  std::vector<uint8_t> confirmed;
  std::vector<cv::Point2f> motion;

  // Unconfirms the pixels whose motion differs from the median of their confirmed
  // neighbours by more than the outlier limit: in weak texture, tracking can settle on a
  // wrong place close by that tracks back as well.
  void dropOutliers() {
    std::vector<size_t> outliers;
    std::vector<float> dx, dy;
    for (size_t p : pixels) {
      if (!confirmed[p]) continue;
      const int r = int(p / width), c = int(p % width);
      dx.clear();
      dy.clear();
      forNeighbours(r, c, [&](size_t q) {
        if (q == p || !confirmed[q]) return;
        dx.push_back(motion[q].x);
        dy.push_back(motion[q].y);
      });
      if (int(dx.size()) < SubpixelRefiner::kLenders) continue;
      if (std::hypot(motion[p].x - median(dx), motion[p].y - median(dy)) >
          SubpixelRefiner::kOutlierLimit) {
        outliers.push_back(p);
      }
    }
    for (size_t p : outliers) confirmed[p] = 0;
  }

  // Spreads the motion of the confirmed pixels outwards, ring after ring: an unconfirmed
  // pixel takes the median motion of enough neighbours that are confirmed or were reached
  // in an earlier ring. lent[p] is valid where reached[p] is set. After the first ring only
  // the neighbours of the last ring can have gained lenders, so only they are looked at.
  void spreadMotion(std::vector<cv::Point2f>& lent, std::vector<uint8_t>& reached) const {
    lent.assign(confirmed.size(), cv::Point2f());
    reached = confirmed;
    std::vector<uint8_t> waiting(confirmed.size(), 0);
    std::vector<size_t> candidates;
    for (size_t p : pixels) {
      if (reached[p]) continue;
      waiting[p] = 1;
      candidates.push_back(p);
    }
    std::vector<float> dx, dy;
    std::vector<size_t> ring;
    while (!candidates.empty()) {
      ring.clear();
      for (size_t p : candidates) {
        const int r = int(p / width), c = int(p % width);
        dx.clear();
        dy.clear();
        forNeighbours(r, c, [&](size_t q) {
          if (!reached[q]) return;
          const cv::Point2f& m = confirmed[q] ? motion[q] : lent[q];
          dx.push_back(m.x);
          dy.push_back(m.y);
        });
        if (int(dx.size()) < SubpixelRefiner::kLenders) continue;
        lent[p] = cv::Point2f(median(dx), median(dy));
        ring.push_back(p);
      }
      for (size_t p : ring) {
        reached[p] = 1;
        waiting[p] = 0;
      }
      candidates.clear();
      for (size_t p : ring) {
        forNeighbours(int(p / width), int(p % width), [&](size_t q) {
          if (waiting[q] != 1) return;
          waiting[q] = 2;  // listed for the next ring
          candidates.push_back(q);
        });
      }
      for (size_t q : candidates) waiting[q] = 1;
    }
  }

  // Calls visit(q) for every pixel q within the neighbour reach of (r, c), itself included.
  template <typename Visit>
  void forNeighbours(int r, int c, Visit visit) const {
    for (int v = std::max(0, r - SubpixelRefiner::kNeighbourReach);
         v <= std::min(height - 1, r + SubpixelRefiner::kNeighbourReach); ++v) {
      for (int u = std::max(0, c - SubpixelRefiner::kNeighbourReach);
           u <= std::min(width - 1, c + SubpixelRefiner::kNeighbourReach); ++u) {
        visit(size_t(v) * width + u);
      }
    }
  }
};

}  // namespace

void SubpixelRefiner::SetImages(const cv::Mat& reference, const cv::Mat& input) {
  buildPyramid(reference, m_referencePyramid, m_referenceSize);
  buildPyramid(input, m_inputPyramid, m_inputSize);
}

void SubpixelRefiner::Track(const std::vector<cv::Point2f>& from, std::vector<cv::Point2f>& to,
                            std::vector<uchar>& found) const {
  std::vector<float> residual;
  cv::calcOpticalFlowPyrLK(m_referencePyramid, m_inputPyramid, from, to, found, residual,
                           cv::Size(kWindow, kWindow), kLevels, trackingStop(),
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  for (size_t k = 0; k < from.size(); ++k) {
    found[k] = found[k] && std::isfinite(to[k].x) && std::isfinite(to[k].y);
  }
}

void SubpixelRefiner::TrackBack(const std::vector<cv::Point2f>& from,
                                const std::vector<cv::Point2f>& to,
                                std::vector<uchar>& confirmed) const {
  // A good match tracks back to its reference point from close by: the full-size level is
  // enough for the way back.
  std::vector<cv::Point2f> back = from;
  std::vector<uchar> foundBack;
  std::vector<float> residual;
  cv::calcOpticalFlowPyrLK(m_inputPyramid, m_referencePyramid, to, back, foundBack, residual,
                           cv::Size(kWindow, kWindow), 0, trackingStop(),
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  confirmed.assign(from.size(), 0);
  for (size_t k = 0; k < from.size(); ++k) {
    confirmed[k] =
        foundBack[k] && std::hypot(back[k].x - from[k].x, back[k].y - from[k].y) <= kReturnLimit;
  }
}

std::vector<SubpixelPoint> SubpixelRefiner::Refine(const std::vector<CDPPick>& picks,
                                                   const cv::Mat& workReference,
                                                   const cv::Vec3b& background) const {
  std::vector<SubpixelPoint> refined(picks.size());
  for (size_t p = 0; p < picks.size(); ++p) refined[p] = {float(picks[p].x), float(picks[p].y)};
  Grid grid{workReference.cols, workReference.rows, {}, {}, {}};
  if (m_referencePyramid.empty() || m_inputPyramid.empty() || workReference.type() != CV_8UC3 ||
      picks.size() != size_t(grid.width) * grid.height) {
    return refined;
  }
  const Scale referenceScale{float(m_referenceSize.width) / grid.width,
                             float(m_referenceSize.height) / grid.height};
  const Scale inputScale{float(m_inputSize.width) / grid.width,
                         float(m_inputSize.height) / grid.height};

  // Every object pixel from its 2DCDP match.
  std::vector<cv::Point2f> from, to;
  for (int r = 0; r < grid.height; ++r) {
    const cv::Vec3b* line = workReference.ptr<cv::Vec3b>(r);
    for (int c = 0; c < grid.width; ++c) {
      const CDPPick& pick = picks[size_t(r) * grid.width + c];
      if (line[c] == background || pick.x < 0 || pick.y < 0 || pick.x >= grid.width ||
          pick.y >= grid.height) {
        continue;
      }
      grid.pixels.push_back(size_t(r) * grid.width + c);
      from.push_back(referenceScale.toFull(c, r));
      to.push_back(inputScale.toFull(pick.x, pick.y));
    }
  }
  if (grid.pixels.empty()) return refined;
  grid.confirmed.assign(picks.size(), 0);
  grid.motion.assign(picks.size(), cv::Point2f());

  // Tracks the pixels from `from` and takes what ends within `radius` of its start and tracks
  // back; only those are tracked back. True when anything was taken.
  std::vector<uchar> found, confirmed;
  std::vector<cv::Point2f> backFrom, backTo;
  std::vector<size_t> candidates;
  auto trackAndAccept = [&](const std::vector<size_t>& pixels, float radius) {
    Track(from, to, found);
    backFrom.clear();
    backTo.clear();
    candidates.clear();
    for (size_t k = 0; k < pixels.size(); ++k) {
      if (!found[k] || distance(inputScale.toWorking(to[k]), refined[pixels[k]]) > radius) {
        continue;
      }
      candidates.push_back(k);
      backFrom.push_back(from[k]);
      backTo.push_back(to[k]);
    }
    if (candidates.empty()) return false;
    TrackBack(backFrom, backTo, confirmed);
    bool any = false;
    for (size_t j = 0; j < candidates.size(); ++j) {
      if (!confirmed[j]) continue;
      const size_t k = candidates[j], p = pixels[k];
      refined[p] = inputScale.toWorking(to[k]);
      grid.motion[p] = to[k] - from[k];
      grid.confirmed[p] = 1;
      any = true;
    }
    return any;
  };
  trackAndAccept(grid.pixels, kRadius);
  grid.dropOutliers();

  // Then the unconfirmed ones, from the motion their neighbours lend them; a pixel is tracked
  // again only when what it is lent has changed since its last try.
  std::vector<cv::Point2f> lent;
  std::vector<uint8_t> reached;
  std::vector<cv::Point2f> triedFrom(picks.size(), cv::Point2f(NAN, NAN));
  for (int round = 0; round < kBorrowRounds; ++round) {
    grid.spreadMotion(lent, reached);
    std::vector<size_t> retry;
    from.clear();
    to.clear();
    for (size_t p : grid.pixels) {
      if (grid.confirmed[p] || !reached[p]) continue;
      const bool tried =
          std::hypot(lent[p].x - triedFrom[p].x, lent[p].y - triedFrom[p].y) < kRetryChange;
      refined[p] = inputScale.toWorking(
          referenceScale.toFull(float(p % grid.width), float(p / grid.width)) + lent[p]);
      if (tried) continue;
      triedFrom[p] = lent[p];
      retry.push_back(p);
      from.push_back(referenceScale.toFull(float(p % grid.width), float(p / grid.width)));
      to.push_back(from.back() + lent[p]);
    }
    if (retry.empty() || !trackAndAccept(retry, kBorrowedRadius)) break;
  }
  return refined;
}
