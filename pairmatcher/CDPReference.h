// A second matcher, written apart from CDP from the description of the recurrence, the
// ranking and the pick-up, for the tests: every step of CDP is checked against it. It runs
// on one thread over the plain storage (CDPPlainLayout) unless given another layout, and
// keeps its own constants and step tables. Slow; not for the programs.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "pairmatcher/CDP.h"
#include "pairmatcher/CDPLayout.h"
#include "pairmatcher/WorkerPool.h"

namespace matcher {

class CDPReference {
 public:
  static constexpr float FAR = 307200.0f;
  static constexpr float kBorderCost = 1000000.0f;
  static constexpr float kBackgroundDistance = 10.0f;
  static constexpr double kDistanceDivisor = 4416.72954;
  static constexpr int kWindow = 12;
  static constexpr int kOverlapLimit = 100;
  static constexpr float kRankingScale = 1000000.0f;  // totals are told apart to 1e-6
  static constexpr int kCounterLimit = 255;           // stay counters stop here
  static constexpr int HORIZONTAL_STEPS[7][2] = {{-1, 0},  {-1, -1}, {-1, 1}, {-2, 0},
                                                 {-2, -1}, {-2, 1},  {0, 0}};
  static constexpr int VERTICAL_STEPS[7][2] = {{0, -1},  {-1, -1}, {1, -1}, {0, -2},
                                               {-1, -2}, {1, -2},  {0, 0}};

  CDPReference(uint64_t inputWidth, uint64_t inputHeight, uint64_t referenceWidth,
               uint64_t referenceHeight, int forwardStayLimit, int backwardStayLimit,
               const uint8_t backgroundColor[3], std::unique_ptr<CDPLayout> layout = nullptr);

  void SetReferenceImage(const cv::Mat& image);
  void SetInputImage(const cv::Mat& image);
  void SetStayLimits(int forward, int backward);
  void SetPickCount(int count);
  // One complete matching; false when the buffers cannot be made.
  bool NextCDP();

  const std::vector<CDPPick>& PickTable() const { return m_picks; }
  const std::vector<uint8_t>& UsedMask() const { return m_used; }
  const std::vector<CDPCandidate>& CandidateList() const { return m_candidates; }
  float TotalAt(int r, int c, int x, int y) const { return m_layout->TotalAt(r, c, x, y); }
  size_t WorkBufferBytes() const { return m_layout->WorkBufferBytes(1); }

  // Negative when a total ranks before b, 0 when neither does.
  static int CompareTotals(float a, float b);

 private:
  bool Background(long r, long c) const;
  bool Inside(long x, long y) const;
  void Rank();
  bool PickUp(int x, int y);
  void TraceBottomRow(long r, long c);
  void TraceLastColumn(long r, long c);
  void TraceInside(long r, long c);
  CDPPick& Pick(long r, long c) { return m_picks[r * m_width + c]; }

  long m_inputWidth, m_inputHeight, m_width, m_height;
  int m_forwardStayLimit, m_backwardStayLimit;
  int m_pickCount = 1;
  uint8_t m_background[3];
  cv::Mat m_reference, m_input;
  std::unique_ptr<CDPLayout> m_layout;
  WorkerPool m_workers;  // unused by the plain storage, which runs on the calling thread
  bool m_allocated = false;
  std::vector<CDPPick> m_picks;
  std::vector<uint8_t> m_used;
  std::vector<CDPCandidate> m_candidates;
};

}  // namespace matcher
