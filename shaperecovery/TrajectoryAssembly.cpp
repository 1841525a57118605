#include "shaperecovery/TrajectoryAssembly.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/Console.h"

namespace recovery {

namespace {

// Resizes a list to count zeroed entries; false with the line when memory runs out.
template <typename T>
bool allocateZeroed(std::vector<T>& list, uint32_t count, const char* failureLine) {
  try {
    // Swapping in a new vector zeroes the entries whatever the list held before; a resize would
    // keep old ones.
    std::vector<T>(count).swap(list);
  } catch (const std::bad_alloc&) {
    // The old contents go as well, so a failed allocation leaves an empty list and not the matches
    // of an earlier result.
    std::vector<T>().swap(list);
    common::writeLine(failureLine);
    return false;
  }
  return true;
}

}  // namespace

std::string TrajectoryAssembly::refusalOf(uint32_t rtcId, uint32_t refLen, uint32_t refW,
                                          size_t pickupLength) const {
  std::string reason;
  // Zero is tested first because the later branches divide by refW. With refW 120, a refLen of
  // 10801 leaves a remainder of 1 and 10920 gives 91 rows, so both are refused.
  if (refW == 0) {
    reason = "ref_w is 0";
  } else if (refLen == 0 || refLen % refW != 0) {
    reason = "ref_len is not a whole number of rows of ref_w pixels";
  } else if (refW > kReferenceWidth || refLen / refW > kReferenceHeight) {
    reason = "the reference is larger than 120 x 90 pixels";
  } else if (pickupLength < refLen) {
    reason = "the pickup list holds fewer than ref_len entries";
  } else {
    const ResultSize& other = rtcId == 0 ? m_rightSize : m_leftSize;
    // Both pickup lists are indexed by the same reference pixel number, so their sizes must agree.
    // A result that is not held has refW 0 and sets no condition.
    if (other.held() && (other.refLen != refLen || other.refW != refW)) {
      reason = "its reference size differs from the other match result";
    }
  }
  if (reason.empty()) return reason;
  return common::format("ERROR: Match result of rtc_id %u refused: %s (ref_len %u, ref_w %u)",
                        rtcId, reason.c_str(), refLen, refW);
}

bool TrajectoryAssembly::allocateLeft(uint32_t refLen) {
  // Cleared before allocating, so that after a failure the result counts as not held;
  // storeLeftResult sets the size again once the copy is done.
  m_leftSize = ResultSize{};
  return allocateZeroed(m_corsp, refLen, "ERROR: Can't heap Memory m_corsp") &&
         allocateZeroed(m_pickup1, refLen, "ERROR: Can't heap Memory pickup1");
}

bool TrajectoryAssembly::allocateRight(uint32_t refLen) {
  m_rightSize = ResultSize{};
  return allocateZeroed(m_pickup2, refLen, "ERROR: Can't heap Memory pickup2");
}

bool TrajectoryAssembly::scanFits(const cv::Mat& reference, size_t listLength) const {
  const size_t pixels = size_t(m_width) * size_t(m_height);
  // The rows are read as cv::Vec3b, which needs exactly this type. The image may be larger than
  // the scan, which then covers its top left part.
  return reference.type() == CV_8UC3 && m_width <= reference.cols && m_height <= reference.rows &&
         listLength >= pixels;
}

bool TrajectoryAssembly::refinementFits(const Refinement& refinement, const ResultSize& size) {
  if (!size.held() || refinement.size.refLen != size.refLen || refinement.size.refW != size.refW ||
      refinement.points.size() != size.refLen) {
    return false;
  }
  // One infinite or NaN coordinate rejects the whole list, even when it belongs to a background
  // pixel.
  return std::all_of(
      refinement.points.begin(), refinement.points.end(),
      [](const RefinedPoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); });
}

bool TrajectoryAssembly::refinementFits() const {
  return refinementFits(m_refined[0], m_leftSize) && refinementFits(m_refined[1], m_rightSize);
}

bool TrajectoryAssembly::assembleMatchedView(const cv::Mat& reference, int view,
                                             TrajectData& data) {
  const std::vector<PickPoint>& pickup = view == kLeftView ? m_pickup1 : m_pickup2;
  // The table is sized by the left result and pickup2 by the right one, so the shorter of the two
  // limits the scan. A missing list has length 0 and fails here.
  if (m_corsp.empty() || !scanFits(reference, std::min(m_corsp.size(), pickup.size()))) {
    return false;
  }
  // Both refinements must fit although this view uses one, so the two side views never mix refined
  // and whole-pixel positions within a run.
  const std::vector<RefinedPoint>* refined =
      refinementFits() ? &m_refined[view == kLeftView ? 0 : 1].points : nullptr;
  const int pixels = m_width * m_height;
  // Flags of the view assembled before would otherwise survive and add trajectories that m_count
  // does not include.
  std::fill_n(m_corsp.begin(), pixels, Correspondence{});
  m_count = 0;
  for (int y = 0; y < m_height; ++y) {
    const cv::Vec3b* line = reference.ptr<cv::Vec3b>(y);
    for (int x = 0; x < m_width; ++x) {
      if (!isObjectPixel(line[x])) continue;
      const int p = y * m_width + x;
      m_corsp[p] = Correspondence{1, pickup[p].x, pickup[p].y};
      ++m_count;
    }
  }
  // Room is made before the row pointers are taken, because a growing Malloc replaces the matrix
  // and the records of all views. With equal counts only the first view's call grows, and the
  // later calls keep what is already filled.
  if (!data.Malloc(m_count) || data.buffer(view) == nullptr) return false;

  double* rowX = data.measurement().row(2 * view);
  double* rowY = data.measurement().row(2 * view + 1);
  IJMNXYZ* records = data.buffer(view);
  int k = 0;
  for (int p = 0; p < pixels; ++p) {
    const Correspondence& entry = m_corsp[p];
    if (entry.flag == 0) continue;
    // The refined list is indexed by pixel p like the table, while the output is indexed by
    // trajectory k.
    rowX[k] = refined ? (*refined)[p].x : entry.x;
    rowY[k] = refined ? (*refined)[p].y : entry.y;
    records[k].i = entry.x;
    records[k].j = entry.y;
    // Pixel 245 at width 120 gives m = 5 and n = 2.
    records[k].m = p % m_width;
    records[k].n = p / m_width;
    ++k;
  }
  return true;
}

bool TrajectoryAssembly::assembleReferenceView(const cv::Mat& reference, TrajectData& data) {
  // The list length passed is the scan size itself, so only the image type and dimensions are
  // checked; no match list is read for this view.
  if (!scanFits(reference, size_t(m_width) * size_t(m_height))) return false;
  m_count = 0;
  for (int y = 0; y < m_height; ++y) {
    const cv::Vec3b* line = reference.ptr<cv::Vec3b>(y);
    m_count += static_cast<int>(std::count_if(line, line + m_width, isObjectPixel));
  }
  if (!data.Malloc(m_count) || data.buffer(kReferenceView) == nullptr) return false;

  double* rowX = data.measurement().row(2 * kReferenceView);
  double* rowY = data.measurement().row(2 * kReferenceView + 1);
  IJMNXYZ* records = data.buffer(kReferenceView);
  int k = 0;
  for (int y = 0; y < m_height; ++y) {
    const cv::Vec3b* line = reference.ptr<cv::Vec3b>(y);
    for (int x = 0; x < m_width; ++x) {
      if (!isObjectPixel(line[x])) continue;
      rowX[k] = x;
      rowY[k] = y;
      // In its own view a trajectory lies on its reference pixel, so both positions are the same.
      records[k].i = records[k].m = x;
      records[k].j = records[k].n = y;
      ++k;
    }
  }
  return true;
}

// Swapping with empty vectors gives the memory back, which clear would not. Resetting the
// refinements lets storeRefinement accept the first ones of the next run.
void TrajectoryAssembly::release() {
  std::vector<Correspondence>().swap(m_corsp);
  std::vector<PickPoint>().swap(m_pickup1);
  std::vector<PickPoint>().swap(m_pickup2);
  m_leftSize = ResultSize{};
  m_rightSize = ResultSize{};
  for (Refinement& refinement : m_refined) refinement = Refinement{};
}

}  // namespace recovery
