// Trajectories from the two match results: for every object pixel of the reference
// image its position in the left view (result of rtc_id 0), in the reference view itself
// and in the right view (result of rtc_id 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/Contracts.h"
#include "shaperecovery/TrajectData.h"

namespace recovery {

// Position in the matched view of the scene point at one reference pixel; x0 and y0 are
// the matcher's stay counters, carried along unused.
struct PickPoint {
  int16_t x;
  int16_t y;
  uint8_t x0;
  uint8_t y0;
};

// A matcher's sub-pixel position of the scene point at one reference pixel.
struct RefinedPoint {
  float x;
  float y;
};

// One entry of the correspondence table: a valid flag and the matched position.
struct Correspondence {
  int32_t flag = 0;
  int32_t x = 0;
  int32_t y = 0;
};

class TrajectoryAssembly {
 public:
  static constexpr int kReferenceWidth = contracts::kWorkWidth;
  static constexpr int kReferenceHeight = contracts::kWorkHeight;
  static constexpr int kLeftView = 0;
  static constexpr int kReferenceView = 1;
  static constexpr int kRightView = 2;

  // A pixel is background when its bytes are (255, 0, 0), pure blue.
  static bool isObjectPixel(const cv::Vec3b& pixel) {
    return !(pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0);
  }

  // Why a result of rtc_id 0 or 1 cannot be used, or empty when it can: its sizes must
  // describe whole rows of at most the 120 x 90 reference, its pickup list must hold
  // ref_len entries, and it must describe the same reference as a held result of the
  // other matcher.
  std::string refusalOf(uint32_t rtcId, uint32_t refLen, uint32_t refW, size_t pickupLength) const;

  // Stores the result of rtc_id 0: a zeroed correspondence table and pickup1 of refLen
  // entries each, and the reference width and height. On failure writes "ERROR: Can't
  // heap Memory m_corsp" or "... pickup1" and returns false.
  template <class PickSequence>
  bool storeLeftResult(uint32_t refLen, uint32_t refW, const PickSequence& pickup) {
    if (!allocateLeft(refLen)) return false;
    copyPickup(pickup, m_pickup1);
    m_width = static_cast<int>(refW);
    if (refLen != 0 && refW != 0) m_height = static_cast<int>(refLen / refW);
    m_leftSize = {refLen, refW};
    return true;
  }

  // Stores pickup2 from the result of rtc_id 1 ("ERROR: Can't heap Memory pickup2").
  template <class PickSequence>
  bool storeRightResult(uint32_t refLen, uint32_t refW, const PickSequence& pickup) {
    if (!allocateRight(refLen)) return false;
    copyPickup(pickup, m_pickup2);
    m_rightSize = {refLen, refW};
    return true;
  }

  // A matcher's refined positions (pointCount entries with x and y), kept for the run beside
  // its whole-pixel result. As with the whole-pixel results, the first of each matcher
  // counts until the run ends; later ones and those of other rtc_id values are dropped.
  template <class PointSequence>
  void storeRefinement(uint32_t rtcId, uint32_t refLen, uint32_t refW, const PointSequence& points,
                       size_t pointCount) {
    if (rtcId > 1 || m_refined[rtcId].size.held()) return;
    Refinement& target = m_refined[rtcId];
    target.size = ResultSize{refLen, refW};
    target.points.resize(pointCount);
    for (size_t p = 0; p < pointCount; ++p) {
      target.points[p] = RefinedPoint{points[p].x, points[p].y};
    }
  }
  // True when refined positions of both matchers are held with the sizes of the whole-pixel
  // results, all of them finite: then the measurement matrix of views 0 and 2 takes them
  // (the records keep the whole-pixel matches).
  bool refinementFits() const;

  // Views 0 and 2: records and matrix rows from pickup1 or pickup2 (matrix rows from the
  // refined positions when they fit).
  bool assembleMatchedView(const cv::Mat& reference, int view, TrajectData& data);
  // View 1: the object pixels themselves.
  bool assembleReferenceView(const cv::Mat& reference, TrajectData& data);

  // Trajectories of the last assembly.
  int trajectoryCount() const { return m_count; }
  int width() const { return m_width; }
  int height() const { return m_height; }

  // Frees the table and both lists; the next run needs new results.
  void release();

 private:
  struct ResultSize {
    uint32_t refLen;
    uint32_t refW;
    bool held() const { return refW != 0; }
  };

  bool allocateLeft(uint32_t refLen);
  bool allocateRight(uint32_t refLen);
  struct Refinement {
    ResultSize size = {0, 0};
    std::vector<RefinedPoint> points;
  };

  bool scanFits(const cv::Mat& reference, size_t listLength) const;
  static bool refinementFits(const Refinement& refinement, const ResultSize& size);

  template <class PickSequence>
  static void copyPickup(const PickSequence& pickup, std::vector<PickPoint>& target) {
    for (size_t p = 0; p < target.size(); ++p) {
      target[p] = PickPoint{pickup[p].x, pickup[p].y, pickup[p].x0, pickup[p].y0};
    }
  }

  std::vector<Correspondence> m_corsp;
  std::vector<PickPoint> m_pickup1;
  std::vector<PickPoint> m_pickup2;
  ResultSize m_leftSize = {0, 0};
  ResultSize m_rightSize = {0, 0};
  Refinement m_refined[2];  // of rtc_id 0 and 1
  int m_width = 0;
  int m_height = 0;
  int m_count = 0;
};

}  // namespace recovery
