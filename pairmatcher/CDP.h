// Two-dimensional continuous dynamic programming (2DCDP): a dense match of every pixel of a
// reference image to a pixel of an input image, with small monotone steps between
// neighbours and the least summed colour distance.
//
// Three passes. The accumulation visits every reference pixel after its left and upper
// neighbours and keeps, for every reference pixel, a map of accumulated totals over the
// input positions; the ranking sorts the end positions by the total of the last reference
// pixel; the pick-up traces every reference pixel back from the best end position.
//
// The state of reference pixel (r, c) at input position p = (x, y) holds four floats and
// two counters:
//
//   costX, carryX   written by the horizontal pass, from X = the state of (r, c - 1)
//   carryY, costY   written by the vertical pass,   from Y = the state of (r - 1, c)
//   stayX, stayY    how many times in a row each pass stayed at p
//
// with the step tables H and V below and the local distance d(r, c, p): kBackgroundDistance
// for a reference pixel of the background colour, else the Euclidean distance of the two
// colours divided by kDistanceDivisor,
//
//   scoreX(q) = X.costX(q) + X.carryX(q) + X.costY(q)
//   k*        = 6, the stay (p + H[6] = p), when X.stayX(p) < forward stay limit and
//               scoreX(p) < least, else the first k in 0 .. 5 with scoreX(p + H[k]) =
//               least < FAR, where least = min(FAR, scoreX(p + H[k]) for k in 0 .. 5)
//   costX(p)  = d + X.costX(p + H[k*])            carryX(p) = X.carryX(q) + X.costY(q)
//   stayX(p)  = X.stayX(p) + 1 after a stay, else 0      (q = p + H[k*])
//
// and the mirror for the vertical pass (scoreY = Y.costX + Y.carryY + Y.costY, steps V,
// carryY = Y.costX + Y.carryY, costY = d + Y.costY). Without a choice the pass's floats
// are FAR. The total of (r, c) at p is costX + carryX + carryY + costY. Before the first
// column and row the predecessor is 0 inside the image; outside the image every float of
// a state is 1000000, so no move leads there (a score at or above FAR is never chosen,
// which is all the band layout keeps of it). A position outside the pixel's window
// |2(r - y) + (c - x) - 6| <= kWindow is FAR in every float (total 4 FAR).
//
// The pick-up puts the last pixel at the end position and walks the anti-diagonals back:
// a pixel takes, of the positions its successors (r, c + 1) by H and (r + 1, c) by V both
// reach (only one successor on the last row and column), the one with the least total
// below FAR, the first in the order of the V moves (of the one successor's moves) on a
// tie; a stay only while that successor's counter is at most the backward stay limit.
// With no such position it keeps the successor's and counts on.
//
// Where the states and cost maps are kept is the storage layout's (CDPLayout.h); the
// matcher's own is CDPBandLayout. This class owns the settings, the images, the ranking
// and the pick-up, and walks the pick-up's anti-diagonals on several threads; each
// pixel's values depend on its neighbours' alone, so the result is the same for every
// number of threads.
#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pairmatcher/CDPLayout.h"

namespace matcher {

class WorkerPool;

struct CDPPick {
  int16_t x;
  int16_t y;
  uint8_t x0;  // horizontal stay counter of the trace
  uint8_t y0;  // vertical stay counter of the trace
};

struct CDPCandidate {
  int16_t x;
  int16_t y;
  float total;
};

class CDP {
 public:
  static constexpr float FAR = 307200.0f;
  static constexpr float kBackgroundDistance = 10.0f;
  static constexpr double kDistanceDivisor = 4416.72954;
  // What the accumulation multiplies by instead of dividing in double: the reciprocal of
  // the divisor split into two floats, the larger part applied by a fused multiply-add.
  static constexpr double kDistanceScale = 1.0 / kDistanceDivisor;
  static constexpr float kDistanceScaleHigh = static_cast<float>(kDistanceScale);
  static constexpr float kDistanceScaleLow =
      static_cast<float>(kDistanceScale - static_cast<double>(kDistanceScaleHigh));
  // The local distance from the square root of a squared colour distance: the same float as
  // the double division for every colour distance of 8-bit images.
  static float ScaledDistance(float root) {
    return std::fma(root, kDistanceScaleHigh, root * kDistanceScaleLow);
  }
  static constexpr int kWindow = 12;
  static constexpr int kOverlapLimit = 100;
  static constexpr float kRankingScale = 1000000.0f;  // tells totals of one whole part apart
  static constexpr int kStepCount = 7;                // six moves and the stay (index 6)
  static constexpr int HORIZONTAL_STEPS[kStepCount][2] = {{-1, 0},  {-1, -1}, {-1, 1}, {-2, 0},
                                                          {-2, -1}, {-2, 1},  {0, 0}};
  static constexpr int VERTICAL_STEPS[kStepCount][2] = {{0, -1},  {-1, -1}, {1, -1}, {0, -2},
                                                        {-1, -2}, {1, -2},  {0, 0}};

  // The layout defaults to the band layout of these sizes.
  CDP(uint64_t inputWidth, uint64_t inputHeight, uint64_t referenceWidth, uint64_t referenceHeight,
      int forwardStayLimit, int backwardStayLimit, const uint8_t backgroundColor[3],
      std::unique_ptr<CDPLayout> layout = nullptr);
  CDP(const CDP&) = delete;
  CDP& operator=(const CDP&) = delete;

  virtual bool _MallocBuffer();
  virtual ~CDP();
  // One complete matching of the current reference and input images.
  virtual bool NextCDP();

  void SetReferenceImage(const cv::Mat& image);
  void SetInputImage(const cv::Mat& image);
  void SetStayLimits(int forward, int backward);
  void SetPickCount(int count);
  void SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue);
  // Threads of the accumulation and the pick-up (1 or more); 1 after construction.
  void SetThreadCount(int count);
  int ThreadCount() const { return m_threadCount; }
  // The accumulation's vector instructions (CDPLayout.h), and which of them run.
  void SetVectors(CDPVectors vectors) { m_layout->SetVectors(vectors); }
  const char* VectorsName() const { return m_layout->VectorsName(); }

  const cv::Mat& ReferenceImage() const { return m_reference; }
  const cv::Mat& InputImage() const { return m_input; }
  // W_ref x H_ref records, row-major.
  const std::vector<CDPPick>& PickTable() const { return m_pickTable; }
  // W_in x H_in bytes, row-major.
  const std::vector<uint8_t>& UsedMask() const { return m_usedMask; }
  const std::vector<CDPCandidate>& CandidateList() const { return m_candidates; }
  // The accumulated total of reference pixel (r, c) at input position (x, y) of the last
  // run.
  float TotalAt(int r, int c, int x, int y) const { return m_layout->TotalAt(r, c, x, y); }

  int ForwardStayLimit() const { return m_forwardStayLimit; }
  int BackwardStayLimit() const { return m_backwardStayLimit; }
  int PickCount() const { return m_pickCount; }
  // Bytes of all work buffers as reported by _MallocBuffer; 0 before the first run.
  size_t WorkBufferBytes() const { return m_workBufferBytes; }

  // Ordering of totals used by the ranking: negative when a comes first.
  static int CompareTotals(float a, float b);

 protected:
  bool _InitBuffer();
  void _Accumulate();
  void _Ranking();
  bool _PickUp(int x, int y);

 private:
  bool IsBackground(int r, int c) const;
  void SetImage(const cv::Mat& image, cv::Mat& buffer, const char* failureLine);
  // The trace at pixel (r, c) from its successors below and to the right.
  void TracePixel(long r, long c);

  size_t m_inputWidth, m_inputHeight, m_referenceWidth, m_referenceHeight;
  int m_forwardStayLimit, m_backwardStayLimit;
  int m_pickCount = 1;
  int m_threadCount = 1;
  uint8_t m_background[3];  // blue, green, red
  cv::Mat m_reference;
  cv::Mat m_input;
  bool m_allocated = false;
  size_t m_workBufferBytes = 0;

  std::unique_ptr<CDPLayout> m_layout;
  std::unique_ptr<WorkerPool> m_workers;  // the threads of the accumulation and the pick-up

  std::vector<CDPPick> m_pickTable;
  std::vector<uint8_t> m_usedMask;
  std::vector<CDPCandidate> m_candidates;
};

}  // namespace matcher
