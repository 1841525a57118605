// The plain storage of the matcher: a full cost map over the input for every reference
// pixel and two generations of full state grids, filled by a walk over the anti-diagonals
// written straight from the recurrence. Slow and large (about 480 MB for 120 x 90 images);
// the oracle the band layout is checked against.
#pragma once

#include <vector>

#include "pairmatcher/CDPLayout.h"

namespace matcher {

class CDPPlainLayout : public CDPLayout {
 public:
  explicit CDPPlainLayout(const CDPSizes& sizes) : m_sizes(sizes) {}

  size_t WorkBufferBytes(int threads) const override;
  void Allocate(int threads) override;
  bool HasBuffers() const override;
  void Reset(int threads) override;
  void Accumulate(const CDPAccumulation& run) override;
  float TotalAt(int r, int c, int x, int y) const override;
  void TotalsAt(int r, int c, const int (*positions)[2], int count, float* totals) const override;

 private:
  // A state grid covers the image with a border ring two positions wide on the left and
  // top and one on the right and bottom.
  size_t GridCells() const { return (m_sizes.inputWidth + 3) * (m_sizes.inputHeight + 3); }
  size_t GridIndex(long x, long y) const { return (y + 2) * (m_sizes.inputWidth + 3) + x + 2; }
  // Slot 0 of each generation is the boundary before the first row and column; pixel row
  // r lives in slot r + 1.
  size_t SlotBase(int generation, long slot) const {
    return (static_cast<size_t>(generation) * (m_sizes.referenceHeight + 1) + slot) * GridCells();
  }

  CDPSizes m_sizes;
  std::vector<float> m_totalMaps;  // per reference pixel a W_in x H_in map, row-major
  std::vector<float> m_costs;      // per state cell: costX, carryX, carryY, costY
  std::vector<uint8_t> m_stays;    // per state cell: stayX, stayY
};

}  // namespace matcher
