/*
 * Matches each pixel of a reference image to a position in an input image, working from totals
 * kept by a layout object. A run in NextCDP lets the layout accumulate the totals, ranks the input
 * positions by their total at the last reference pixel, and traces back from the best ones towards
 * the first pixel. The traces share one pick table, which each of them overwrites, and one mask of
 * used positions, which only accepted traces add to. Images and limits must be set before NextCDP,
 * which reads them as they stand.
 */
#include "pairmatcher/CDPReference.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <new>

#include "pairmatcher/CDPPlainLayout.h"

namespace matcher {

namespace {
constexpr int kStay = 6;  // the last step of both tables

// Stops at 255, since a counter that wrapped to 0 would let the trace stay again.
uint8_t countOn(uint8_t counter) {
  return static_cast<uint8_t>(std::min(counter + 1, CDPReference::kCounterLimit));
}
}  // namespace

CDPReference::CDPReference(uint64_t inputWidth, uint64_t inputHeight, uint64_t referenceWidth,
                           uint64_t referenceHeight, int forwardStayLimit, int backwardStayLimit,
                           const uint8_t backgroundColor[3], std::unique_ptr<CDPLayout> layout)
    : m_inputWidth(static_cast<long>(inputWidth)),
      m_inputHeight(static_cast<long>(inputHeight)),
      m_width(static_cast<long>(referenceWidth)),
      m_height(static_cast<long>(referenceHeight)),
      m_forwardStayLimit(forwardStayLimit),
      m_backwardStayLimit(backwardStayLimit),
      m_background{backgroundColor[0], backgroundColor[1], backgroundColor[2]},
      m_reference(static_cast<int>(referenceHeight), static_cast<int>(referenceWidth), CV_8UC3,
                  cv::Scalar::all(0)),
      m_input(static_cast<int>(inputHeight), static_cast<int>(inputWidth), CV_8UC3,
              cv::Scalar::all(0)),
      m_layout(layout ? std::move(layout)
                      : std::make_unique<CDPPlainLayout>(
                            CDPSizes{inputWidth, inputHeight, referenceWidth, referenceHeight})) {}

// An empty image, or one that is not 8-bit with three channels, leaves the earlier pixels in
// place.
void CDPReference::SetReferenceImage(const cv::Mat& image) {
  if (!image.empty() && image.type() == CV_8UC3) {
    cv::resize(image, m_reference, m_reference.size(), 0, 0, cv::INTER_CUBIC);
  }
}

void CDPReference::SetInputImage(const cv::Mat& image) {
  if (!image.empty() && image.type() == CV_8UC3) {
    cv::resize(image, m_input, m_input.size(), 0, 0, cv::INTER_CUBIC);
  }
}

void CDPReference::SetStayLimits(int forward, int backward) {
  m_forwardStayLimit = forward == 2 ? 2 : 1;
  m_backwardStayLimit = backward == 2 ? 2 : 1;
}

void CDPReference::SetPickCount(int count) { m_pickCount = count == 2 ? 2 : 1; }

bool CDPReference::Background(long r, long c) const {
  const cv::Vec3b pixel = m_reference.at<cv::Vec3b>(static_cast<int>(r), static_cast<int>(c));
  return pixel[0] == m_background[0] && pixel[1] == m_background[1] && pixel[2] == m_background[2];
}

bool CDPReference::Inside(long x, long y) const {
  return 0 <= x && x < m_inputWidth && 0 <= y && y < m_inputHeight;
}

bool CDPReference::NextCDP() {
  // The flag is set only after Allocate returns, so a run that failed for memory leaves the next
  // one free to try again.
  if (!m_allocated) {
    try {
      m_layout->Allocate(1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    m_allocated = true;
  }
  // PickUp never writes the counters of the last pixel; the zeros set here are where each trace
  // starts counting.
  m_picks.assign(m_width * m_height, CDPPick{-1, -1, 0, 0});
  m_used.assign(m_inputWidth * m_inputHeight, 0);
  m_candidates.assign(m_inputWidth * m_inputHeight, CDPCandidate{-1, -1, FAR});
  m_layout->Reset(1);
  m_layout->Accumulate({m_reference, m_input, m_background, m_forwardStayLimit, 1, m_workers});
  Rank();
  int accepted = 0;
  // Rejected traces do not count. If the list runs out first the run still succeeds, and the pick
  // table holds the last trace tried.
  for (size_t i = 0; i < m_candidates.size() && accepted < m_pickCount; ++i) {
    if (PickUp(m_candidates[i].x, m_candidates[i].y)) ++accepted;
  }
  return true;
}

int CDPReference::CompareTotals(float a, float b) {
  const int wholeA = static_cast<int>(a), wholeB = static_cast<int>(b);
  // Within one whole part the scaled difference stays near a million at most, so it fits an int.
  // 2.000005 against 2.000001 gives about 4; 0.5 against 0.5000005 gives half a unit, cut to 0.
  if (wholeA != wholeB) return wholeA - wholeB;
  const float scaledA = a * kRankingScale, scaledB = b * kRankingScale;
  return static_cast<int>(scaledA - scaledB);
}

void CDPReference::Rank() {
  // The end positions in row-major order, then sorted by insertion: each entry goes behind
  // every entry it does not rank before, so entries that compare equal keep their order.
  for (long y = 0; y < m_inputHeight; ++y) {
    for (long x = 0; x < m_inputWidth; ++x) {
      m_candidates[y * m_inputWidth + x] = {
          static_cast<int16_t>(x), static_cast<int16_t>(y),
          TotalAt(static_cast<int>(m_height - 1), static_cast<int>(m_width - 1),
                  static_cast<int>(x), static_cast<int>(y))};
    }
  }
  // Equality here is not transitive, because differences under a millionth are cut to 0, so a
  // library sort that needs a strict weak order cannot replace this loop.
  for (size_t i = 1; i < m_candidates.size(); ++i) {
    const CDPCandidate entry = m_candidates[i];
    size_t at = i;
    while (at > 0 && CompareTotals(entry.total, m_candidates[at - 1].total) < 0) {
      m_candidates[at] = m_candidates[at - 1];
      --at;
    }
    m_candidates[at] = entry;
  }
}

void CDPReference::TraceBottomRow(long r, long c) {
  const CDPPick from = Pick(r, c + 1);
  float best = FAR;
  int choice = -1;
  for (int k = 0; k <= kStay; ++k) {
    // With limit 1 a stay is open at counters 0 and 1, which allows two stays in a row.
    if (k == kStay && from.x0 > m_backwardStayLimit) continue;
    const long x = from.x + HORIZONTAL_STEPS[k][0], y = from.y + HORIZONTAL_STEPS[k][1];
    if (!Inside(x, y)) continue;
    const float value = TotalAt(int(r), int(c), int(x), int(y));
    // Strictly less: the earliest step wins a tie, and a total of FAR or more is never taken.
    if (value < best) {
      best = value;
      choice = k;
    }
  }
  CDPPick& pick = Pick(r, c);
  // No step is open, so the position is repeated and the counter goes on past the limit.
  if (choice < 0) {
    pick.x = from.x;
    pick.y = from.y;
    pick.x0 = countOn(from.x0);
    return;
  }
  pick.x = static_cast<int16_t>(from.x + HORIZONTAL_STEPS[choice][0]);
  pick.y = static_cast<int16_t>(from.y + HORIZONTAL_STEPS[choice][1]);
  pick.x0 = choice == kStay ? countOn(from.x0) : 0;
}

void CDPReference::TraceLastColumn(long r, long c) {
  const CDPPick from = Pick(r + 1, c);
  float best = FAR;
  int choice = -1;
  for (int l = 0; l <= kStay; ++l) {
    // Vertical stays are counted in y0, apart from the horizontal ones in x0.
    if (l == kStay && from.y0 > m_backwardStayLimit) continue;
    const long x = from.x + VERTICAL_STEPS[l][0], y = from.y + VERTICAL_STEPS[l][1];
    if (!Inside(x, y)) continue;
    const float value = TotalAt(int(r), int(c), int(x), int(y));
    if (value < best) {
      best = value;
      choice = l;
    }
  }
  CDPPick& pick = Pick(r, c);
  if (choice < 0) {
    pick.x = from.x;
    pick.y = from.y;
    pick.y0 = countOn(from.y0);
    return;
  }
  pick.x = static_cast<int16_t>(from.x + VERTICAL_STEPS[choice][0]);
  pick.y = static_cast<int16_t>(from.y + VERTICAL_STEPS[choice][1]);
  pick.y0 = choice == kStay ? countOn(from.y0) : 0;
}

void CDPReference::TraceInside(long r, long c) {
  const CDPPick S = Pick(r, c + 1);
  const CDPPick T = Pick(r + 1, c);
  float best = FAR;
  int choice = -1;
  for (int l = 0; l <= kStay; ++l) {
    if (l == kStay && T.y0 > m_backwardStayLimit) continue;
    const long tx = T.x + VERTICAL_STEPS[l][0], ty = T.y + VERTICAL_STEPS[l][1];
    if (!Inside(tx, ty)) continue;
    for (int k = 0; k <= kStay; ++k) {
      if (k == kStay && S.x0 > m_backwardStayLimit) continue;
      const long sx = S.x + HORIZONTAL_STEPS[k][0], sy = S.y + HORIZONTAL_STEPS[k][1];
      // A position counts only if both neighbours reach it: from S = (5, 5) and T = (4, 6), k = 0
      // and l = 0 meet at (4, 5). Keeping k alone is therefore enough.
      if (sx != tx || sy != ty) continue;
      const float value = TotalAt(int(r), int(c), int(sx), int(sy));
      if (value < best) {
        best = value;
        choice = k;
      }
    }
  }
  CDPPick& pick = Pick(r, c);
  if (choice < 0) {
    pick.x = S.x;
    pick.y = S.y;
    pick.x0 = countOn(S.x0);
    return;
  }
  pick.x = static_cast<int16_t>(S.x + HORIZONTAL_STEPS[choice][0]);
  pick.y = static_cast<int16_t>(S.y + HORIZONTAL_STEPS[choice][1]);
  pick.x0 = choice == kStay ? countOn(S.x0) : 0;
}

bool CDPReference::PickUp(int x, int y) {
  Pick(m_height - 1, m_width - 1).x = static_cast<int16_t>(x);
  Pick(m_height - 1, m_width - 1).y = static_cast<int16_t>(y);
  // Both neighbours a trace reads lie on diagonal d + 1, so the diagonals run downwards. At 120 x
  // 90 the last pixel is on 208 and the loop starts at 207.
  for (long d = m_width + m_height - 3; d >= 0; --d) {
    for (long r = 0; r < m_height; ++r) {
      const long c = d - r;
      if (c < 0 || c >= m_width) continue;
      if (r == m_height - 1) {
        TraceBottomRow(r, c);
      } else if (c == m_width - 1) {
        TraceLastColumn(r, c);
      } else {
        TraceInside(r, c);
      }
    }
  }
  int overlap = 0;
  for (long r = 0; r < m_height; ++r) {
    for (long c = 0; c < m_width; ++c) {
      // Counts reference pixels, not distinct positions. Marks are written only after this pass,
      // so a trace cannot overlap itself.
      if (!Background(r, c) && m_used[Pick(r, c).y * m_inputWidth + Pick(r, c).x]) ++overlap;
    }
  }
  if (overlap > kOverlapLimit) return false;
  for (long r = 0; r < m_height; ++r) {
    for (long c = 0; c < m_width; ++c) {
      if (!Background(r, c)) m_used[Pick(r, c).y * m_inputWidth + Pick(r, c).x] = 1;
    }
  }
  return true;
}

}  // namespace matcher
