// The matcher with the plain storage: a full cost map over the input for every reference
// pixel and two generations of full state grids. It is slow and large (about 480 MB for
// 120 x 90 images) and serves as the oracle the band layout of CDP is checked against.
#pragma once

#include "pairmatcher/CDP.h"

class CDPReference : public CDP {
 public:
  using CDP::CDP;

 protected:
  size_t _WorkBufferBytes() const override;
  void _AllocateWorkBuffers() override;
  bool _HasWorkBuffers() const override;
  void _InitLayoutBuffers() override;
  void _Accumulate() override;
  float _TotalAt(int r, int c, int x, int y) const override;
  void _TotalsAt(int r, int c, const int (*positions)[2], int count,
                 float* totals) const override;
  void _PrefetchTotals(int r, int c, int x, int y) const override {}

 private:
  // A state grid covers the image with a border ring two positions wide on the left and
  // top and one on the right and bottom.
  size_t GridCells() const { return (m_inputWidth + 3) * (m_inputHeight + 3); }
  size_t GridIndex(long x, long y) const { return (y + 2) * (m_inputWidth + 3) + x + 2; }
  // Slot 0 of each generation is the boundary before the first row and column; pixel row
  // r lives in slot r + 1.
  size_t SlotBase(int generation, long slot) const {
    return (static_cast<size_t>(generation) * (m_referenceHeight + 1) + slot) * GridCells();
  }

  std::vector<float> m_totalMaps;  // per reference pixel a W_in x H_in map, row-major
  std::vector<float> m_costs;      // per state cell: costX, carryX, carryY, costY
  std::vector<uint8_t> m_stays;    // per state cell: stayX, stayY
};
