// The fast storage of the matcher. A reference pixel (r, c) reaches only the input
// positions of its search band, |2(r - y) + (c - x) - 6| <= 12: its cost map keeps only
// those, and its states are kept in the same band coordinates. The accumulation walks
// strips of a few rows column by column, so that the states a pixel reads stay in the
// caches, and gives the strips to threads that follow each other down the image. Written
// for processors with AVX2 and FMA, and on 16 lanes for those with AVX-512 too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pairmatcher/CDPLayout.h"

namespace matcher {

struct CDPBandPixel;

// Whether the processor has the AVX-512 subsets (F, BW, DQ, VL) of the 16-lane kernel.
bool processorHasAvx512();

// Memory in whole 2 MB pages that the system may back by huge pages: the cost maps are
// written and read all over, where small pages cost a page-table walk for most reads.
void* AllocateHugePages(size_t bytes);  // throws std::bad_alloc
void ReleaseHugePages(void* memory);

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateHugePages(n * sizeof(T))); }
  void deallocate(T* memory, size_t) { ReleaseHugePages(memory); }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const HugePageAllocator<U>&) const {
    return false;
  }
};

class CDPBandLayout : public CDPLayout {
 public:
  // The widest vectors, unless the environment's CDP_VECTORS is "avx2".
  explicit CDPBandLayout(const CDPSizes& sizes);

  size_t WorkBufferBytes(int threads) const override;
  void Allocate(int threads) override;
  bool HasBuffers() const override;
  void Reset(int threads) override;
  void Accumulate(const CDPAccumulation& run) override;
  float TotalAt(int r, int c, int x, int y) const override;
  void TotalsAt(int r, int c, const int (*positions)[2], int count, float* totals) const override;
  void PrefetchTotals(int r, int c, int x, int y) const override;
  void SetVectors(CDPVectors vectors) override;
  const char* VectorsName() const override;

 private:
  // Where pixel (r, c)'s cost map lies: its band column u of input row y is
  // cells[rows[y] + u], for rows holding in-image cells.
  struct CostMap {
    long origin;
    const float* cells;
    const uint16_t* rows;
  };
  CostMap CostMapOf(int r, int c) const;
  void AccumulateStrips(const CDPAccumulation& run, int thread, int threads, size_t strips,
                        std::atomic<long>* columnsDone);
  void AccumulatePixel(const CDPAccumulation& run, int r, int c, const float* xSlot,
                       const float* ySlot, float* xState, float* yState, float* boundary,
                       float* distances);
  void FillBoundary(float* slot, long origin) const;
  size_t StripRows() const;
  size_t ThreadSlots() const;
  size_t ThreadFloats() const;  // per thread: its slots and the local distances
  size_t OriginCount() const;   // origins 2r + c - 18 of all pixels, from -18 up
  size_t StripCount(int threads) const;
  // The first row of each strip for `threads` threads, and the end.
  std::vector<long> StripStarts(int threads) const;
  float* ColumnSlot(long c);

  size_t m_inputWidth, m_inputHeight, m_referenceWidth, m_referenceHeight;
  void (*m_kernel)(const CDPBandPixel&) = nullptr;
  int m_lanes = 8;
  bool m_scoresFilled = false;  // the column slots' scores start unreachable once

  // A reference pixel (r, c) sees input position (x, y) at band column
  // u = x - origin + 2y with origin = 2r + c - 18; the window is u in [0, 24]. States are
  // kept for band columns [-3, 28] (the next pixels read [-3, 26]) and rows [-2, H_in].
  std::vector<float, HugePageAllocator<float>> m_totals;  // every pixel's in-image band cells,
                                                          // row after row
  std::vector<size_t> m_pixelOffset;                      // start of each pixel's cells in m_totals
  std::vector<uint16_t> m_rowOffset;  // per origin and row: start of the row + 24 - first u
  // Halves start on 64-byte lines, as the vectors' stores do.
  std::vector<float, HugePageAllocator<float>> m_columnStates;  // per column: the Y-half a
                                                                // strip leaves to the next
  std::vector<float, HugePageAllocator<float>> m_threadSlots;   // per thread: two X-halves per
                                                                // strip row, two Y-halves, two
                                                                // boundary halves, one pixel's
                                                                // local distances
  std::vector<float> m_inputPlanes;          // blue, green, red as floats, padded left and right
  std::vector<float> m_backgroundDistances;  // the local distances of a background pixel
  std::vector<long> m_stripStarts;           // as StripStarts gave them for m_stripStartsThreads
  int m_stripStartsThreads = 0;
};

}  // namespace matcher
