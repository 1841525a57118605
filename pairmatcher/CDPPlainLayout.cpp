/*
 * Runs the accumulation one input position at a time on the calling thread, and keeps a full
 * input-sized map of totals for each reference pixel. Allocate sizes the buffers, Reset puts the
 * boundary values in place, Accumulate fills the maps, and TotalAt and TotalsAt read them
 * afterwards. States are short-lived: Accumulate walks the reference image by anti-diagonals, and
 * only the current and the previous one have state slots.
 */
#include "pairmatcher/CDPPlainLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pairmatcher/CDPReference.h"

namespace matcher {

namespace {
using R = CDPReference;  // the constants, written down apart from the fast matcher's
// The four floats of a state cell. The horizontal pass adds the local distance to kCostX and
// gathers the predecessor's kCostY in kCarryX; the vertical pass mirrors this with kCostY, kCostX
// and kCarryY.
enum Field { kCostX = 0, kCarryX = 1, kCarryY = 2, kCostY = 3 };
// Index of the stay in both step tables, after the six moves 0 to 5. The stay is tested at (x, y)
// itself but copied through the table, so entry 6 has to be {0, 0}.
constexpr int kStay = 6;

// The sum of squares is exact in float: it is at most 3 * 255 * 255 = 195075, below 2^24. Only the
// root, the division in double and the final narrowing round.
float localDistance(const uint8_t* ref, const uint8_t* in) {
  const float d0 = float(ref[0]) - float(in[0]);
  const float d1 = float(ref[1]) - float(in[1]);
  const float d2 = float(ref[2]) - float(in[2]);
  return static_cast<float>(double(std::sqrt(d1 * d1 + d2 * d2 + d0 * d0)) / R::kDistanceDivisor);
}
}  // namespace

size_t CDPPlainLayout::WorkBufferBytes(int /*threads*/) const {
  // Four bytes per total. A grid cell takes 36: two generations of four floats (32) and of two
  // one-byte stay counters (4).
  return 4 * m_sizes.referenceHeight * m_sizes.referenceWidth * m_sizes.inputHeight *
             m_sizes.inputWidth +
         36 * (m_sizes.referenceHeight + 1) * GridCells();
}

void CDPPlainLayout::Allocate(int /*threads*/) {
  m_totalMaps.resize(m_sizes.referenceHeight * m_sizes.referenceWidth * m_sizes.inputHeight *
                     m_sizes.inputWidth);
  m_costs.resize(4 * 2 * (m_sizes.referenceHeight + 1) * GridCells());
  m_stays.resize(2 * 2 * (m_sizes.referenceHeight + 1) * GridCells());
}

bool CDPPlainLayout::HasBuffers() const { return !m_totalMaps.empty() && !m_costs.empty(); }

// Slot 0 of both generations stands for the pixels before the first row and column. Accumulate
// never writes it, so its zeros inside the image and border costs outside last for the whole run.
// The other slots need only their margins from here, as their in-image cells are written before
// they are read.
void CDPPlainLayout::Reset(int /*threads*/) {
  std::fill(m_stays.begin(), m_stays.end(), 0);
  std::fill(m_totalMaps.begin(), m_totalMaps.end(), 0.0f);
  const long width = static_cast<long>(m_sizes.inputWidth);
  const long height = static_cast<long>(m_sizes.inputHeight);
  for (int generation = 0; generation < 2; ++generation) {
    for (size_t slot = 0; slot <= m_sizes.referenceHeight; ++slot) {
      for (long y = -2; y <= height; ++y) {
        for (long x = -2; x <= width; ++x) {
          const bool inside = x >= 0 && x < width && y >= 0 && y < height;
          float* cell = &m_costs[4 * (SlotBase(generation, slot) + GridIndex(x, y))];
          std::fill(cell, cell + 4, inside ? 0.0f : R::kBorderCost);
        }
      }
    }
  }
}

float CDPPlainLayout::TotalAt(int r, int c, int x, int y) const {
  const size_t map = static_cast<size_t>(r) * m_sizes.referenceWidth + c;
  return m_totalMaps[(map * m_sizes.inputHeight + y) * m_sizes.inputWidth + x];
}

void CDPPlainLayout::TotalsAt(int r, int c, const int (*positions)[2], int count,
                              float* totals) const {
  for (int i = 0; i < count; ++i) totals[i] = TotalAt(r, c, positions[i][0], positions[i][1]);
}

void CDPPlainLayout::Accumulate(const CDPAccumulation& run) {
  const long width = static_cast<long>(m_sizes.referenceWidth);
  const long height = static_cast<long>(m_sizes.referenceHeight);
  const long inputWidth = static_cast<long>(m_sizes.inputWidth);
  const long inputHeight = static_cast<long>(m_sizes.inputHeight);
  // Both predecessors of (r, c) lie on diagonal d - 1, so two generations suffice. A diagonal has
  // one pixel per row, which lets the row pick the slot. With height 3 and width 4, d = 4 visits c
  // = 2 and 3, that is rows 2 and 1.
  for (long d = 0; d <= width + height - 2; ++d) {
    const int generation = static_cast<int>(d & 1);
    for (long c = std::max(0L, d - (height - 1)); c <= std::min(d, width - 1); ++c) {
      const long r = d - c;
      const size_t current = SlotBase(generation, r + 1);
      const size_t xPred = c == 0 ? SlotBase(generation, 0) : SlotBase(generation ^ 1, r + 1);
      const size_t yPred = SlotBase(generation ^ 1, r);
      const uint8_t* referencePixel = run.reference.ptr<uint8_t>(static_cast<int>(r)) + 3 * c;
      const bool background = referencePixel[0] == run.background[0] &&
                              referencePixel[1] == run.background[1] &&
                              referencePixel[2] == run.background[2];
      float* totalMap = &m_totalMaps[(r * width + c) * inputHeight * inputWidth];

      auto cost = [&](size_t slot, long x, long y, Field field) -> float& {
        return m_costs[4 * (slot + GridIndex(x, y)) + field];
      };
      auto stay = [&](size_t slot, long x, long y, int axis) -> uint8_t& {
        return m_stays[2 * (slot + GridIndex(x, y)) + axis];
      };

      for (long y = 0; y < inputHeight; ++y) {
        for (long x = 0; x < inputWidth; ++x) {
          // For y = r and a window of 12, this keeps x from c - 18 to c + 6.
          if (std::labs(2 * (r - y) + (c - x) - 6) > R::kWindow) {
            // The slot still holds the pixel of two diagonals ago, so skipped positions must be
            // overwritten too, or the next diagonal would read stale states.
            cost(current, x, y, kCostX) = R::FAR;
            cost(current, x, y, kCarryX) = R::FAR;
            cost(current, x, y, kCarryY) = R::FAR;
            cost(current, x, y, kCostY) = R::FAR;
            stay(current, x, y, 0) = 0;
            stay(current, x, y, 1) = 0;
            totalMap[y * inputWidth + x] = 4 * R::FAR;
            continue;
          }
          const float distance =
              background ? R::kBackgroundDistance
                         : localDistance(referencePixel,
                                         run.input.ptr<uint8_t>(static_cast<int>(y)) + 3 * x);

          // Horizontal pass from the X-predecessor.
          auto scoreX = [&](long px, long py) {
            return cost(xPred, px, py, kCostX) + cost(xPred, px, py, kCarryX) +
                   cost(xPred, px, py, kCostY);
          };
          // Starting at FAR with a strict comparison leaves choice at -1 when no move is
          // reachable, and gives ties to the lowest k.
          float best = R::FAR;
          int choice = -1;
          for (int k = 0; k < kStay; ++k) {
            const float score =
                scoreX(x + R::HORIZONTAL_STEPS[k][0], y + R::HORIZONTAL_STEPS[k][1]);
            if (score < best) {
              best = score;
              choice = k;
            }
          }
          // A stay must beat the best move outright; a tie keeps the move. With a limit of 2 the
          // counter goes 0, 1, 2 and a third stay in a row is refused.
          if (stay(xPred, x, y, 0) < run.forwardStayLimit && best > scoreX(x, y)) choice = kStay;
          if (choice >= 0) {
            const long px = x + R::HORIZONTAL_STEPS[choice][0];
            const long py = y + R::HORIZONTAL_STEPS[choice][1];
            // The two fields together grow by the distance alone: from kCostX 1, kCarryX 2, kCostY
            // 3 and distance 0.5 come 1.5 and 5, the score 6 plus 0.5.
            cost(current, x, y, kCostX) = distance + cost(xPred, px, py, kCostX);
            cost(current, x, y, kCarryX) =
                cost(xPred, px, py, kCarryX) + cost(xPred, px, py, kCostY);
            stay(current, x, y, 0) = choice == kStay ? stay(xPred, px, py, 0) + 1 : 0;
          } else {
            // The vertical score also reads kCostX, and the horizontal one kCostY, so a position
            // that fails in one pass is closed to both passes of later pixels.
            cost(current, x, y, kCostX) = R::FAR;
            cost(current, x, y, kCarryX) = R::FAR;
            stay(current, x, y, 0) = 0;
          }

          // Vertical pass from the Y-predecessor.
          auto scoreY = [&](long px, long py) {
            return cost(yPred, px, py, kCostX) + cost(yPred, px, py, kCarryY) +
                   cost(yPred, px, py, kCostY);
          };
          best = R::FAR;
          choice = -1;
          for (int k = 0; k < kStay; ++k) {
            const float score = scoreY(x + R::VERTICAL_STEPS[k][0], y + R::VERTICAL_STEPS[k][1]);
            if (score < best) {
              best = score;
              choice = k;
            }
          }
          // Vertical stays have their own counter; horizontal stays do not use up this limit.
          if (stay(yPred, x, y, 1) < run.forwardStayLimit && best > scoreY(x, y)) choice = kStay;
          if (choice >= 0) {
            const long px = x + R::VERTICAL_STEPS[choice][0];
            const long py = y + R::VERTICAL_STEPS[choice][1];
            cost(current, x, y, kCarryY) =
                cost(yPred, px, py, kCostX) + cost(yPred, px, py, kCarryY);
            cost(current, x, y, kCostY) = distance + cost(yPred, px, py, kCostY);
            stay(current, x, y, 1) = choice == kStay ? stay(yPred, px, py, 1) + 1 : 0;
          } else {
            cost(current, x, y, kCarryY) = R::FAR;
            cost(current, x, y, kCostY) = R::FAR;
            stay(current, x, y, 1) = 0;
          }

          // When both passes found a way, this is the sum of their two scores plus twice the local
          // distance.
          totalMap[y * inputWidth + x] = cost(current, x, y, kCarryX) +
                                         cost(current, x, y, kCostX) +
                                         cost(current, x, y, kCarryY) + cost(current, x, y, kCostY);
        }
      }
    }
  }
}

}  // namespace matcher
