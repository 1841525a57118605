#include "pairmatcher/CDPReference.h"

#include <algorithm>
#include <cstdlib>

namespace {
enum Field { kCostX = 0, kCarryX = 1, kCarryY = 2, kCostY = 3 };
constexpr int kStay = 6;
}  // namespace

size_t CDPReference::_WorkBufferBytes() const {
  return 4 * m_referenceHeight * m_referenceWidth * m_inputHeight * m_inputWidth +
         36 * (m_referenceHeight + 1) * GridCells();
}

void CDPReference::_AllocateWorkBuffers() {
  m_totalMaps.resize(m_referenceHeight * m_referenceWidth * m_inputHeight * m_inputWidth);
  m_costs.resize(4 * 2 * (m_referenceHeight + 1) * GridCells());
  m_stays.resize(2 * 2 * (m_referenceHeight + 1) * GridCells());
}

bool CDPReference::_HasWorkBuffers() const { return !m_totalMaps.empty() && !m_costs.empty(); }

void CDPReference::_InitLayoutBuffers() {
  std::fill(m_stays.begin(), m_stays.end(), 0);
  std::fill(m_totalMaps.begin(), m_totalMaps.end(), 0.0f);
  const long width = static_cast<long>(m_inputWidth);
  const long height = static_cast<long>(m_inputHeight);
  for (int generation = 0; generation < 2; ++generation) {
    for (size_t slot = 0; slot <= m_referenceHeight; ++slot) {
      for (long y = -2; y <= height; ++y) {
        for (long x = -2; x <= width; ++x) {
          const bool inside = x >= 0 && x < width && y >= 0 && y < height;
          float* cell = &m_costs[4 * (SlotBase(generation, slot) + GridIndex(x, y))];
          std::fill(cell, cell + 4, inside ? 0.0f : kBorderCost);
        }
      }
    }
  }
}

float CDPReference::_TotalAt(int r, int c, int x, int y) const {
  const size_t map = static_cast<size_t>(r) * m_referenceWidth + c;
  return m_totalMaps[(map * m_inputHeight + y) * m_inputWidth + x];
}

void CDPReference::_TotalsAt(int r, int c, const int (*positions)[2], int count,
                             float* totals) const {
  for (int i = 0; i < count; ++i) totals[i] = _TotalAt(r, c, positions[i][0], positions[i][1]);
}

void CDPReference::_Accumulate() {
  const long width = static_cast<long>(m_referenceWidth);
  const long height = static_cast<long>(m_referenceHeight);
  const long inputWidth = static_cast<long>(m_inputWidth);
  const long inputHeight = static_cast<long>(m_inputHeight);
  for (long d = 0; d <= width + height - 2; ++d) {
    const int generation = static_cast<int>(d & 1);
    for (long c = std::max(0L, d - (height - 1)); c <= std::min(d, width - 1); ++c) {
      const long r = d - c;
      const size_t current = SlotBase(generation, r + 1);
      const size_t xPred = c == 0 ? SlotBase(generation, 0) : SlotBase(generation ^ 1, r + 1);
      const size_t yPred = SlotBase(generation ^ 1, r);
      const bool background = IsBackground(static_cast<int>(r), static_cast<int>(c));
      const uint8_t* referencePixel = m_reference.ptr<uint8_t>(static_cast<int>(r)) + 3 * c;
      float* totalMap = &m_totalMaps[(r * width + c) * inputHeight * inputWidth];

      auto cost = [&](size_t slot, long x, long y, Field field) -> float& {
        return m_costs[4 * (slot + GridIndex(x, y)) + field];
      };
      auto stay = [&](size_t slot, long x, long y, int axis) -> uint8_t& {
        return m_stays[2 * (slot + GridIndex(x, y)) + axis];
      };

      for (long y = 0; y < inputHeight; ++y) {
        for (long x = 0; x < inputWidth; ++x) {
          if (std::labs(2 * (r - y) + (c - x) - 6) > kWindow) {
            cost(current, x, y, kCostX) = FAR;
            cost(current, x, y, kCarryX) = FAR;
            cost(current, x, y, kCarryY) = FAR;
            cost(current, x, y, kCostY) = FAR;
            stay(current, x, y, 0) = 0;
            stay(current, x, y, 1) = 0;
            totalMap[y * inputWidth + x] = 4 * FAR;
            continue;
          }
          const float distance =
              background ? kBackgroundDistance
                         : LocalDistance(referencePixel, m_input.ptr<uint8_t>(static_cast<int>(y)) + 3 * x);

          // Horizontal pass from the X-predecessor.
          auto scoreX = [&](long px, long py) {
            return cost(xPred, px, py, kCostX) + cost(xPred, px, py, kCarryX) +
                   cost(xPred, px, py, kCostY);
          };
          float best = FAR;
          int choice = -1;
          for (int k = 0; k < kStay; ++k) {
            const float score = scoreX(x + HORIZONTAL_STEPS[k][0], y + HORIZONTAL_STEPS[k][1]);
            if (score < best) {
              best = score;
              choice = k;
            }
          }
          if (stay(xPred, x, y, 0) < m_forwardStayLimit && best > scoreX(x, y)) choice = kStay;
          if (choice >= 0) {
            const long px = x + HORIZONTAL_STEPS[choice][0];
            const long py = y + HORIZONTAL_STEPS[choice][1];
            cost(current, x, y, kCostX) = distance + cost(xPred, px, py, kCostX);
            cost(current, x, y, kCarryX) = cost(xPred, px, py, kCarryX) + cost(xPred, px, py, kCostY);
            stay(current, x, y, 0) = choice == kStay ? stay(xPred, px, py, 0) + 1 : 0;
          } else {
            cost(current, x, y, kCostX) = FAR;
            cost(current, x, y, kCarryX) = FAR;
            stay(current, x, y, 0) = 0;
          }

          // Vertical pass from the Y-predecessor.
          auto scoreY = [&](long px, long py) {
            return cost(yPred, px, py, kCostX) + cost(yPred, px, py, kCarryY) +
                   cost(yPred, px, py, kCostY);
          };
          best = FAR;
          choice = -1;
          for (int k = 0; k < kStay; ++k) {
            const float score = scoreY(x + VERTICAL_STEPS[k][0], y + VERTICAL_STEPS[k][1]);
            if (score < best) {
              best = score;
              choice = k;
            }
          }
          if (stay(yPred, x, y, 1) < m_forwardStayLimit && best > scoreY(x, y)) choice = kStay;
          if (choice >= 0) {
            const long px = x + VERTICAL_STEPS[choice][0];
            const long py = y + VERTICAL_STEPS[choice][1];
            cost(current, x, y, kCarryY) = cost(yPred, px, py, kCostX) + cost(yPred, px, py, kCarryY);
            cost(current, x, y, kCostY) = distance + cost(yPred, px, py, kCostY);
            stay(current, x, y, 1) = choice == kStay ? stay(yPred, px, py, 1) + 1 : 0;
          } else {
            cost(current, x, y, kCarryY) = FAR;
            cost(current, x, y, kCostY) = FAR;
            stay(current, x, y, 1) = 0;
          }

          totalMap[y * inputWidth + x] =
              cost(current, x, y, kCarryX) + cost(current, x, y, kCostX) +
              cost(current, x, y, kCarryY) + cost(current, x, y, kCostY);
        }
      }
    }
  }
}
