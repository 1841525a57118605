#include "pairmatcher/SubpixelRefinement.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace matcher {

namespace {

using Pyramid = std::vector<cv::Mat>;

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

// The middle one of `count` values (the upper one of the middle two), reordering them.
float median(float* values, int count) {
  std::nth_element(values, values + count / 2, values + count);
  return values[count / 2];
}

cv::TermCriteria trackingStop() {
  return cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS,
                          SubpixelRefiner::kIterations, SubpixelRefiner::kStepLimit);
}

// The grey levels of `image`, halved (area averaging) while twice the detail size or more, with
// the background (pixels of colour `background`) filled with the mean grey of the object
// nearby: the edge of the object against the background moves with its outline, not with
// the surface, and would draw the tracking of every window that holds it.
void greyObject(const cv::Mat& image, const cv::Vec3b& background, cv::Mat& grey) {
  cv::Mat colour = image;
  while (colour.cols >= 2 * SubpixelRefiner::kDetailWidth &&
         colour.rows >= 2 * SubpixelRefiner::kDetailHeight) {
    cv::resize(colour, colour, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  }
  cv::Mat isBackground;
  cv::inRange(colour, cv::Scalar(background), cv::Scalar(background), isBackground);
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  grey.setTo(0, isBackground);
  const int side = SubpixelRefiner::kBackgroundFill;
  cv::Mat greySum, backgroundSum;
  cv::boxFilter(grey, greySum, CV_32F, cv::Size(side, side), cv::Point(-1, -1), false);
  cv::boxFilter(isBackground, backgroundSum, CV_32F, cv::Size(side, side), cv::Point(-1, -1),
                false);
  for (int r = 0; r < grey.rows; ++r) {
    uchar* line = grey.ptr<uchar>(r);
    const uchar* filled = isBackground.ptr<uchar>(r);
    const float* sum = greySum.ptr<float>(r);
    const float* backgroundShare = backgroundSum.ptr<float>(r);
    for (int c = 0; c < grey.cols; ++c) {
      const float objectPixels = side * side - backgroundShare[c] / 255.0f;
      if (filled[c] && objectPixels > 0.5f)
        line[c] = cv::saturate_cast<uchar>(sum[c] / objectPixels);
    }
  }
}

// The levels keep their buffers from one image to the next of the same size.
void buildPyramid(const cv::Mat& image, const cv::Vec3b& background, cv::Mat& grey,
                  Pyramid& pyramid, cv::Size& size) {
  if (image.empty()) {
    size = image.size();
    pyramid.clear();
    return;
  }
  greyObject(image, background, grey);
  size = grey.size();
  const cv::Size window(SubpixelRefiner::kWindow, SubpixelRefiner::kWindow);
  cv::buildOpticalFlowPyramid(grey, pyramid, window, SubpixelRefiner::kLevels);
}

// Calls work(begin, end) on parts of `count` points, on the library's threads, from one
// parallel loop: the library runs the loops inside each call (one per pyramid level) on the
// calling thread then, so its threads wake once for all levels, and not at all for a few
// points. A thread gets several parts, so that one held up by the machine delays little.
template <typename Work>
void inParts(size_t count, Work work) {
  constexpr size_t kPartSize = 64, kPartsPerThread = 4;
  const size_t most = kPartsPerThread * size_t(std::max(1, cv::getNumThreads()));
  const int parts = int(std::clamp<size_t>(count / kPartSize, 1, most));
  cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) {
      work(int(count * k / parts), int(count * (k + 1) / parts));
    }
  });
}

// Lucas-Kanade from `from` in `previous`, starting at `to` in `next` (where the points end
// up), on `levels` halvings; found[k] says whether tracking found point k.
void lucasKanade(const Pyramid& previous, const Pyramid& next, int levels,
                 const std::vector<cv::Point2f>& from, std::vector<cv::Point2f>& to,
                 std::vector<uchar>& found) {
  const cv::Size window(SubpixelRefiner::kWindow, SubpixelRefiner::kWindow);
  found.assign(from.size(), 0);
  inParts(from.size(), [&](int begin, int end) {
    cv::Mat part = cv::Mat(to).rowRange(begin, end),
            foundPart = cv::Mat(found).rowRange(begin, end);
    cv::calcOpticalFlowPyrLK(previous, next, cv::Mat(from).rowRange(begin, end), part, foundPart,
                             cv::noArray(), window, levels, trackingStop(),
                             cv::OPTFLOW_USE_INITIAL_FLOW);
  });
}

// Tracks every point from its place in the reference to where it ends up in the input,
// starting from `to` on `levels` halvings of the images; found[k] says whether tracking found
// it.
void track(const Pyramid& reference, const Pyramid& input, int levels,
           const std::vector<cv::Point2f>& from, std::vector<cv::Point2f>& to,
           std::vector<uchar>& found) {
  lucasKanade(reference, input, levels, from, to, found);
  for (size_t k = 0; k < from.size(); ++k) {
    found[k] = found[k] && std::isfinite(to[k].x) && std::isfinite(to[k].y);
  }
}

// confirmed[k] says whether tracking back from to[k] in the input returns to from[k]. A good
// match tracks back to its reference point from close by: the full-size level is enough.
void trackBack(const Pyramid& reference, const Pyramid& input, const std::vector<cv::Point2f>& from,
               const std::vector<cv::Point2f>& to, std::vector<uchar>& confirmed) {
  std::vector<cv::Point2f> back = from;
  std::vector<uchar> foundBack;
  lucasKanade(input, reference, 0, to, back, foundBack);
  confirmed.assign(from.size(), 0);
  for (size_t k = 0; k < from.size(); ++k) {
    confirmed[k] = foundBack[k] && std::hypot(back[k].x - from[k].x, back[k].y - from[k].y) <=
                                       SubpixelRefiner::kReturnLimit;
  }
}

// The median motion, in working pixels, of the object pixels (object[p] set) within the
// median reach of pixel (c, r) of the motion images.
SubpixelPoint objectMedian(const cv::Mat& motionX, const cv::Mat& motionY,
                           const std::vector<uint8_t>& object, int c, int r) {
  constexpr int kReach = SubpixelRefiner::kMedianReach, kSide = 2 * kReach + 1;
  float dx[kSide * kSide], dy[kSide * kSide];
  int count = 0;
  for (int v = std::max(0, r - kReach); v <= std::min(motionX.rows - 1, r + kReach); ++v) {
    for (int u = std::max(0, c - kReach); u <= std::min(motionX.cols - 1, c + kReach); ++u) {
      if (!object[size_t(v) * motionX.cols + u]) continue;
      dx[count] = motionX.at<float>(v, u);
      dy[count++] = motionY.at<float>(v, u);
    }
  }
  return {median(dx, count), median(dy, count)};
}

// The refined matches with the motion of every object pixel smoothed: the median motion of
// the object pixels within the median reach (by the library's median filter where all of
// them are object pixels), then the mean of the object pixels within the mean reach whose
// motion lies close to that median; rows on the library's threads.
std::vector<SubpixelPoint> smoothMotion(const std::vector<SubpixelPoint>& refined,
                                        const std::vector<uint8_t>& object, int width, int height) {
  cv::Mat motionX(height, width, CV_32F), motionY(height, width, CV_32F);
  cv::Mat isObject(height, width, CV_8U);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const size_t p = size_t(r) * width + c;
      motionX.at<float>(r, c) = refined[p].x - c;
      motionY.at<float>(r, c) = refined[p].y - r;
      isObject.at<uchar>(r, c) = object[p];
    }
  }
  const int side = 2 * SubpixelRefiner::kMedianReach + 1;
  cv::Mat medianX, medianY, objects;
  cv::medianBlur(motionX, medianX, side);
  cv::medianBlur(motionY, medianY, side);
  cv::boxFilter(isObject, objects, CV_32F, cv::Size(side, side), cv::Point(-1, -1), false,
                cv::BORDER_CONSTANT);
  std::vector<SubpixelPoint> smoothed = refined;
  const int reach = SubpixelRefiner::kMeanReach;
  cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      for (int c = 0; c < width; ++c) {
        if (!object[size_t(r) * width + c]) continue;
        const SubpixelPoint middle =
            objects.at<float>(r, c) == side * side
                ? SubpixelPoint{medianX.at<float>(r, c), medianY.at<float>(r, c)}
                : objectMedian(motionX, motionY, object, c, r);
        SubpixelPoint sum{0, 0};
        int close = 0;
        for (int v = std::max(0, r - reach); v <= std::min(height - 1, r + reach); ++v) {
          for (int u = std::max(0, c - reach); u <= std::min(width - 1, c + reach); ++u) {
            const SubpixelPoint motion{motionX.at<float>(v, u), motionY.at<float>(v, u)};
            if (!object[size_t(v) * width + u] ||
                distance(motion, middle) > SubpixelRefiner::kSmoothingLimit) {
              continue;
            }
            sum = {sum.x + motion.x, sum.y + motion.y};
            ++close;
          }
        }
        const SubpixelPoint motion =
            close > 0 ? SubpixelPoint{sum.x / close, sum.y / close} : middle;
        smoothed[size_t(r) * width + c] = {c + motion.x, r + motion.y};
      }
    }
  });
  return smoothed;
}

// One refinement of a pick table: for every working pixel whether it is confirmed, the
// full-size motion of the confirmed ones, and its refined match (the 2DCDP match at first).
class Refinement {
 public:
  Refinement(const Pyramid& reference, const Pyramid& input, const Scale& referenceScale,
             const Scale& inputScale, int width, int height, std::vector<SubpixelPoint>& refined)
      : m_reference(reference),
        m_input(input),
        m_referenceScale(referenceScale),
        m_inputScale(inputScale),
        m_width(width),
        m_height(height),
        m_refined(refined),
        m_confirmed(refined.size(), 0),
        m_motion(refined.size()),
        m_triedFrom(refined.size(), cv::Point2f(NAN, NAN)) {}

  // Tracks the lattice points from their 2DCDP matches; those that do not confirm borrow
  // the motion of confirmed lattice points around them.
  void refineLattice(const std::vector<size_t>& lattice) {
    m_from.clear();
    m_to.clear();
    for (size_t p : lattice) {
      m_from.push_back(fullReference(p));
      m_to.push_back(m_inputScale.toFull(m_refined[p].x, m_refined[p].y));
    }
    trackAndAccept(lattice, SubpixelRefiner::kNearLevels, SubpixelRefiner::kRadius);
    dropOutliers(lattice, SubpixelRefiner::kLatticeStep);
    borrow(lattice, SubpixelRefiner::kLatticeStep, SubpixelRefiner::kLevels);
  }

  // Gives each of `pixels` (none of them a lattice point) the motion interpolated between
  // confirmed lattice points around it (below); returns those it could not give one.
  std::vector<size_t> interpolate(const std::vector<size_t>& pixels) {
    std::vector<size_t> left;
    for (size_t p : pixels) {
      if (!interpolate(p)) left.push_back(p);
    }
    return left;
  }

  // The unconfirmed of `pixels` borrow the motion of their confirmed neighbours, lattice
  // points or not.
  void refineRest(const std::vector<size_t>& pixels) {
    borrow(pixels, 1, SubpixelRefiner::kNearLevels);
  }

 private:
  // A pixel between lattice points takes the mean motion of the two lattice points of a pair
  // placed symmetrically about it (exact where the motion changes linearly), from the nearest
  // pairs whose points are both confirmed. Where several such pairs are equally near, their
  // means must agree: where they do not (the motion bends), the pixel is left to be tracked.
  // A step in depth running between the points of every nearest pair is not seen here: its
  // pixels take the mean of both sides.
  bool interpolate(size_t p) {
    const int r = int(p / m_width), c = int(p % m_width);
    const std::vector<PairOffset>& offsets = pairOffsets(r % kStep, c % kStep);
    cv::Point2f means[kMostPairs];
    for (size_t k = 0; k < offsets.size();) {
      const int distance2 = offsets[k].distance2;
      int pairs = 0;
      cv::Point2f sum(0, 0);
      for (; k < offsets.size() && offsets[k].distance2 == distance2; ++k) {
        const int r1 = r + offsets[k].dr, c1 = c + offsets[k].dc;
        const int r2 = r - offsets[k].dr, c2 = c - offsets[k].dc;
        if (!confirmedAt(r1, c1) || !confirmedAt(r2, c2)) continue;
        means[pairs] = 0.5f * (m_motion[index(r1, c1)] + m_motion[index(r2, c2)]);
        sum += means[pairs++];
      }
      if (pairs == 0) continue;
      const cv::Point2f mean = sum / float(pairs);
      for (int j = 0; j < pairs; ++j) {
        if (cv::norm(means[j] - mean) > SubpixelRefiner::kAgreementLimit) return false;
      }
      accept(p, mean);
      return true;
    }
    return false;
  }

  // The pairs of lattice points placed symmetrically about a pixel whose row and column are
  // rowPlace and columnPlace past a lattice point, nearest first: offsets of the point below
  // the pixel, or on its row to the right, from it.
  static constexpr int kStep = SubpixelRefiner::kLatticeStep;
  static constexpr int kReach = SubpixelRefiner::kPairReach;
  static constexpr int kMostPairs = (kReach + 1) * (2 * kReach + 1);
  struct PairOffset {
    int dr, dc, distance2;
  };
  static const std::vector<PairOffset>& pairOffsets(int rowPlace, int columnPlace) {
    static const std::vector<std::vector<PairOffset>> table = [] {
      auto onLattice = [](int place) { return (place % kStep + kStep) % kStep == 0; };
      std::vector<std::vector<PairOffset>> offsets(kStep * kStep);
      for (int rowPlace = 0; rowPlace < kStep; ++rowPlace) {
        for (int columnPlace = 0; columnPlace < kStep; ++columnPlace) {
          for (int distance2 = 1; distance2 <= 2 * kReach * kReach; ++distance2) {
            for (int dr = 0; dr <= kReach; ++dr) {
              for (int dc = -kReach; dc <= kReach; ++dc) {
                if (dr * dr + dc * dc != distance2 || (dr == 0 && dc < 0)) continue;
                if (!onLattice(rowPlace + dr) || !onLattice(columnPlace + dc) ||
                    !onLattice(rowPlace - dr) || !onLattice(columnPlace - dc)) {
                  continue;
                }
                offsets[rowPlace * kStep + columnPlace].push_back({dr, dc, distance2});
              }
            }
          }
        }
      }
      return offsets;
    }();
    return table[rowPlace * kStep + columnPlace];
  }

  size_t index(int r, int c) const { return size_t(r) * m_width + c; }
  bool confirmedAt(int r, int c) const {
    return r >= 0 && c >= 0 && r < m_height && c < m_width && m_confirmed[index(r, c)];
  }
  cv::Point2f fullReference(size_t p) const {
    return m_referenceScale.toFull(float(p % m_width), float(p / m_width));
  }
  void accept(size_t p, const cv::Point2f& motion) {
    m_refined[p] = m_inputScale.toWorking(fullReference(p) + motion);
    m_motion[p] = motion;
    m_confirmed[p] = 1;
  }

  // Tracks `pixels` from m_from, starting at m_to, and takes what ends within `radius` of
  // its start and tracks back; only those are tracked back. True when anything was taken.
  bool trackAndAccept(const std::vector<size_t>& pixels, int levels, float radius) {
    m_accepted.clear();
    track(m_reference, m_input, levels, m_from, m_to, m_found);
    m_backFrom.clear();
    m_backTo.clear();
    m_candidates.clear();
    for (size_t k = 0; k < pixels.size(); ++k) {
      if (!m_found[k] || distance(m_inputScale.toWorking(m_to[k]), m_refined[pixels[k]]) > radius) {
        continue;
      }
      m_candidates.push_back(k);
      m_backFrom.push_back(m_from[k]);
      m_backTo.push_back(m_to[k]);
    }
    if (m_candidates.empty()) return false;
    trackBack(m_reference, m_input, m_backFrom, m_backTo, m_backConfirmed);
    bool any = false;
    for (size_t j = 0; j < m_candidates.size(); ++j) {
      if (!m_backConfirmed[j]) continue;
      const size_t k = m_candidates[j];
      accept(pixels[k], m_to[k] - m_from[k]);
      m_accepted.push_back(pixels[k]);
      any = true;
    }
    return any;
  }

  // Unconfirms those of `pixels` whose motion differs from the median of their confirmed
  // neighbours by more than the outlier limit: in weak texture, tracking can settle on a
  // wrong place close by that tracks back as well.
  void dropOutliers(const std::vector<size_t>& pixels, int step) {
    std::vector<size_t> outliers;
    for (size_t p : pixels) {
      cv::Point2f around;
      if (!m_confirmed[p] || !neighbourMedian(
                                 p, step, [&](size_t q) { return q != p && m_confirmed[q]; },
                                 [&](size_t q) { return m_motion[q]; }, around)) {
        continue;
      }
      if (std::hypot(m_motion[p].x - around.x, m_motion[p].y - around.y) >
          SubpixelRefiner::kOutlierLimit) {
        outliers.push_back(p);
      }
    }
    for (size_t p : outliers) m_confirmed[p] = 0;
  }

  // Rounds of borrowing for the unconfirmed of `pixels`: each takes the motion spread to it
  // from confirmed neighbours `step` pixels apart and is tracked again from there, on
  // `levels` halvings; a pixel is tracked again only when what it is lent has changed since
  // its last try.
  void borrow(const std::vector<size_t>& pixels, int step, int levels) {
    std::vector<cv::Point2f> lent;
    std::vector<uint8_t> reached;
    std::vector<size_t> retry;
    FirstRing firstRing{std::vector<uint8_t>(m_confirmed.size(), FirstRing::kUnknown),
                        std::vector<cv::Point2f>(m_confirmed.size())};
    for (int round = 0; round < SubpixelRefiner::kBorrowRounds; ++round) {
      spreadMotion(pixels, step, firstRing, lent, reached);
      retry.clear();
      m_from.clear();
      m_to.clear();
      for (size_t p : pixels) {
        if (m_confirmed[p] || !reached[p]) continue;
        const bool tried = std::hypot(lent[p].x - m_triedFrom[p].x, lent[p].y - m_triedFrom[p].y) <
                           SubpixelRefiner::kRetryChange;
        m_refined[p] = m_inputScale.toWorking(fullReference(p) + lent[p]);
        if (tried) continue;
        m_triedFrom[p] = lent[p];
        retry.push_back(p);
        m_from.push_back(fullReference(p));
        m_to.push_back(m_from.back() + lent[p]);
      }
      if (retry.empty() || !trackAndAccept(retry, levels, SubpixelRefiner::kBorrowedRadius)) {
        break;
      }
      for (size_t p : m_accepted) {
        forNeighbours(p, step, [&](size_t q) { firstRing.state[q] = FirstRing::kUnknown; });
      }
    }
  }

  // What the first ring of a spreading lent each pixel: it stays so until a neighbour is
  // confirmed, as it looks at confirmed neighbours only.
  struct FirstRing {
    enum : uint8_t { kUnknown, kLends, kLendsNot };
    std::vector<uint8_t> state;
    std::vector<cv::Point2f> lent;
  };

  // Spreads the motion of the confirmed pixels outwards, ring after ring: an unconfirmed one
  // of `pixels` takes the median motion of enough neighbours that are confirmed or were
  // reached in an earlier ring. lent[p] is valid where reached[p] is set. After the first
  // ring only the neighbours of the last ring can have gained lenders, so only they are
  // looked at; the first ring takes what `firstRing` still knows.
  void spreadMotion(const std::vector<size_t>& pixels, int step, FirstRing& firstRing,
                    std::vector<cv::Point2f>& lent, std::vector<uint8_t>& reached) const {
    lent.assign(m_confirmed.size(), cv::Point2f());
    reached = m_confirmed;
    std::vector<uint8_t> waiting(m_confirmed.size(), 0);
    std::vector<size_t> candidates;
    for (size_t p : pixels) {
      if (reached[p]) continue;
      waiting[p] = 1;
      candidates.push_back(p);
    }
    std::vector<size_t> ring;
    for (bool first = true; !candidates.empty(); first = false) {
      ring.clear();
      for (size_t p : candidates) {
        if (first && firstRing.state[p] != FirstRing::kUnknown) {
          lent[p] = firstRing.lent[p];
          if (firstRing.state[p] == FirstRing::kLends) ring.push_back(p);
          continue;
        }
        const bool lends = neighbourMedian(
            p, step, [&](size_t q) { return reached[q] != 0; },
            [&](size_t q) { return m_confirmed[q] ? m_motion[q] : lent[q]; }, lent[p]);
        if (lends) ring.push_back(p);
        if (first) {
          firstRing.state[p] = lends ? FirstRing::kLends : FirstRing::kLendsNot;
          firstRing.lent[p] = lent[p];
        }
      }
      for (size_t p : ring) {
        reached[p] = 1;
        waiting[p] = 0;
      }
      candidates.clear();
      for (size_t p : ring) {
        forNeighbours(p, step, [&](size_t q) {
          if (waiting[q] != 1) return;
          waiting[q] = 2;  // listed for the next ring
          candidates.push_back(q);
        });
      }
      for (size_t q : candidates) waiting[q] = 1;
    }
  }

  // The median motion (of x and of y) of the neighbours q of p that `lends` takes, with
  // motionOf(q), into `result`; false when fewer than kLenders lend.
  template <typename Lends, typename MotionOf>
  bool neighbourMedian(size_t p, int step, Lends lends, MotionOf motionOf,
                       cv::Point2f& result) const {
    constexpr int kMost =
        (2 * SubpixelRefiner::kNeighbourReach + 1) * (2 * SubpixelRefiner::kNeighbourReach + 1);
    float dx[kMost], dy[kMost];
    int count = 0;
    forNeighbours(p, step, [&](size_t q) {
      if (!lends(q)) return;
      const cv::Point2f m = motionOf(q);
      dx[count] = m.x;
      dy[count++] = m.y;
    });
    if (count < SubpixelRefiner::kLenders) return false;
    result = cv::Point2f(median(dx, count), median(dy, count));
    return true;
  }

  // Calls visit(q) for every pixel q `step` pixels apart (in both directions) within the
  // neighbour reach of p, p itself included.
  template <typename Visit>
  void forNeighbours(size_t p, int step, Visit visit) const {
    const int reach = SubpixelRefiner::kNeighbourReach / step;
    const int r = int(p / m_width), c = int(p % m_width);
    for (int v = r - std::min(r / step, reach) * step;
         v <= std::min(m_height - 1, r + reach * step); v += step) {
      for (int u = c - std::min(c / step, reach) * step;
           u <= std::min(m_width - 1, c + reach * step); u += step) {
        visit(index(v, u));
      }
    }
  }

  const Pyramid& m_reference;
  const Pyramid& m_input;
  const Scale m_referenceScale, m_inputScale;
  const int m_width, m_height;
  std::vector<SubpixelPoint>& m_refined;
  std::vector<uint8_t> m_confirmed;
  std::vector<cv::Point2f> m_motion;
  std::vector<cv::Point2f> m_triedFrom;  // the lent motion of the last borrowed try
  // Work lists of one tracking.
  std::vector<cv::Point2f> m_from, m_to, m_backFrom, m_backTo;
  std::vector<uchar> m_found, m_backConfirmed;
  std::vector<size_t> m_candidates;
  std::vector<size_t> m_accepted;  // confirmed by the last tracking
};

}  // namespace

void SubpixelRefiner::SetImages(const cv::Mat& reference, const cv::Mat& input,
                                const cv::Vec3b& background) {
  // Both at once, each on one thread (the library's loops inside run on the calling thread).
  cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) {
      if (k == 0) {
        buildPyramid(reference, background, m_referenceGrey, m_referencePyramid, m_referenceSize);
      }
      if (k == 1) {
        buildPyramid(input, background, m_inputGrey, m_inputPyramid, m_inputSize);
      }
    }
  });
}

std::vector<SubpixelPoint> SubpixelRefiner::Refine(const std::vector<CDPPick>& picks,
                                                   const cv::Mat& workReference,
                                                   const cv::Vec3b& background) const {
  std::vector<SubpixelPoint> refined(picks.size());
  for (size_t p = 0; p < picks.size(); ++p) refined[p] = {float(picks[p].x), float(picks[p].y)};
  const int width = workReference.cols, height = workReference.rows;
  if (m_referencePyramid.empty() || m_inputPyramid.empty() || workReference.type() != CV_8UC3 ||
      picks.size() != size_t(width) * height) {
    return refined;
  }
  const Scale referenceScale{float(m_referenceSize.width) / width,
                             float(m_referenceSize.height) / height};
  const Scale inputScale{float(m_inputSize.width) / width, float(m_inputSize.height) / height};

  // The object pixels matched inside the input: the lattice points first, then the rest.
  std::vector<size_t> lattice, between;
  for (int r = 0; r < height; ++r) {
    const cv::Vec3b* line = workReference.ptr<cv::Vec3b>(r);
    for (int c = 0; c < width; ++c) {
      const CDPPick& pick = picks[size_t(r) * width + c];
      if (line[c] == background || pick.x < 0 || pick.y < 0 || pick.x >= width ||
          pick.y >= height) {
        continue;
      }
      const bool onLattice = r % kLatticeStep == 0 && c % kLatticeStep == 0;
      (onLattice ? lattice : between).push_back(size_t(r) * width + c);
    }
  }
  Refinement refinement(m_referencePyramid, m_inputPyramid, referenceScale, inputScale, width,
                        height, refined);
  refinement.refineLattice(lattice);
  std::vector<size_t> rest = refinement.interpolate(between);
  rest.insert(rest.end(), lattice.begin(), lattice.end());
  refinement.refineRest(rest);
  std::vector<uint8_t> object(picks.size(), 0);
  for (size_t p : lattice) object[p] = 1;
  for (size_t p : between) object[p] = 1;
  return smoothMotion(refined, object, width, height);
}

}  // namespace matcher
