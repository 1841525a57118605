// Two-dimensional continuous dynamic programming (2DCDP): a dense match of every pixel of a
// reference image to a pixel of an input image, with small monotone steps between
// neighbours and the least summed colour distance.
//
// Three passes: the accumulation visits every reference pixel after its left and upper
// neighbours and keeps, for every reference pixel, a map of accumulated costs over the
// input positions; the ranking sorts the end positions by the cost of the last reference
// pixel; the pick-up traces every reference pixel back from the best end position.
//
// This class keeps each cost map only inside the search band (a reference pixel (r, c) can
// only reach input positions with |2(r - y) + (c - x) - 6| <= 12) and the states in the
// same band coordinates. The accumulation walks strips of a few rows column by column, so
// the states a pixel reads stay in the caches, and gives the strips to threads that follow
// each other down the image; the pick-up shares its anti-diagonals between the same threads
// by bands of rows. Each pixel's values depend on its neighbours' alone: the result is the
// same for every number of threads and the same as a walk by anti-diagonals.
//
// The accumulation is written for processors with AVX2 and FMA.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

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
  bool operator==(const HugePageAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const HugePageAllocator<U>&) const { return false; }
};

class CDP {
 public:
  static constexpr float FAR = 307200.0f;
  static constexpr float kBorderCost = 1000000.0f;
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
  static constexpr int kStepCount = 7;  // six moves and the stay (index 6)
  static constexpr int HORIZONTAL_STEPS[kStepCount][2] = {{-1, 0}, {-1, -1}, {-1, 1}, {-2, 0},
                                                           {-2, -1}, {-2, 1}, {0, 0}};
  static constexpr int VERTICAL_STEPS[kStepCount][2] = {{0, -1}, {-1, -1}, {1, -1}, {0, -2},
                                                         {-1, -2}, {1, -2}, {0, 0}};

  CDP(uint64_t inputWidth, uint64_t inputHeight, uint64_t referenceWidth,
      uint64_t referenceHeight, int forwardStayLimit, int backwardStayLimit,
      const uint8_t backgroundColor[3]);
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
  // Threads of the accumulation (1 or more); 1 after construction.
  void SetThreadCount(int count);

  const cv::Mat& ReferenceImage() const { return m_reference; }
  const cv::Mat& InputImage() const { return m_input; }
  // W_ref x H_ref records, row-major.
  const std::vector<CDPPick>& PickTable() const { return m_pickTable; }
  // W_in x H_in bytes, row-major.
  const std::vector<uint8_t>& UsedMask() const { return m_usedMask; }
  const std::vector<CDPCandidate>& CandidateList() const { return m_candidates; }

  int ForwardStayLimit() const { return m_forwardStayLimit; }
  int BackwardStayLimit() const { return m_backwardStayLimit; }
  int PickCount() const { return m_pickCount; }
  // Bytes of all work buffers as reported by _MallocBuffer; 0 before the first run.
  size_t WorkBufferBytes() const { return m_workBufferBytes; }

  // Ordering of totals used by the ranking: negative when a comes first.
  static int CompareTotals(float a, float b);

 protected:
  // What one layout of the cost maps and states provides. The recurrence is the same for
  // every layout; only the storage differs.
  virtual size_t _WorkBufferBytes() const;
  virtual void _AllocateWorkBuffers();  // throws std::bad_alloc when memory is exhausted
  virtual bool _HasWorkBuffers() const;
  virtual void _InitLayoutBuffers();
  virtual void _Accumulate();
  // Accumulated cost of reference pixel (r, c) at input position (x, y) inside the image.
  virtual float _TotalAt(int r, int c, int x, int y) const;
  // The same at `count` input positions {x, y}, all inside the image.
  virtual void _TotalsAt(int r, int c, const int (*positions)[2], int count, float* totals) const;
  // A hint that the totals of pixel (r, c) around input position (x, y) are read soon.
  virtual void _PrefetchTotals(int r, int c, int x, int y) const;

  bool _InitBuffer();
  void _Ranking();
  bool _PickUp(int x, int y);

  bool IsBackground(int r, int c) const;
  // Local colour distance of reference colour ref to input colour in (three bytes each).
  static float LocalDistance(const uint8_t* ref, const uint8_t* in);

  size_t m_inputWidth, m_inputHeight, m_referenceWidth, m_referenceHeight;
  int m_forwardStayLimit, m_backwardStayLimit;
  int m_pickCount = 1;
  int m_threadCount = 1;
  uint8_t m_background[3];  // blue, green, red
  cv::Mat m_reference;
  cv::Mat m_input;
  bool m_allocated = false;
  size_t m_workBufferBytes = 0;

  std::unique_ptr<WorkerPool> m_workers;  // the threads of the accumulation and the pick-up

  std::vector<CDPPick> m_pickTable;
  std::vector<uint8_t> m_usedMask;
  std::vector<CDPCandidate> m_candidates;

 private:
  void SetImage(const cv::Mat& image, cv::Mat& buffer, const char* failureLine);
  // The trace at pixel (r, c) from its successors below and to the right.
  void TracePixel(long r, long c);
  // Where pixel (r, c)'s cost map lies: its band column u of input row y is
  // cells[rows[y] + u], for rows holding in-image cells.
  struct CostMap {
    long origin;
    const float* cells;
    const uint16_t* rows;
  };
  CostMap CostMapOf(int r, int c) const;
  void AccumulateStrips(int thread, int threads, size_t strips, std::atomic<long>* columnsDone);
  void AccumulatePixel(int r, int c, const float* xSlot, const float* ySlot, float* xState,
                       float* yState, float* boundary, float* distances);
  void FillBoundary(float* slot, long origin) const;
  size_t StripRows() const;
  size_t ThreadSlots() const;
  size_t ThreadFloats() const;  // per thread: its slots and the local distances
  size_t OriginCount() const;  // origins 2r + c - 18 of all pixels, from -18 up
  size_t StripCount(int threads) const;
  // The first row of each strip for `threads` threads, and the end.
  std::vector<long> StripStarts(int threads) const;
  float* ColumnSlot(long c);

  // Band layout. A reference pixel (r, c) sees input position (x, y) at band column
  // u = x - origin + 2y with origin = 2r + c - 18; the window is u in [0, 24]. States are
  // kept for band columns [-3, 28] (the next pixels read [-3, 26]) and rows [-2, H_in].
  std::vector<float, HugePageAllocator<float>> m_totals;  // every pixel's in-image band cells,
                                                         // row after row
  std::vector<size_t> m_pixelOffset;   // start of each pixel's cells in m_totals
  std::vector<uint16_t> m_rowOffset;   // per origin and row: start of the row + 24 - first u
  // Halves start on 32-byte boundaries, as the vectors' stores do.
  std::vector<float, HugePageAllocator<float>> m_columnStates;  // per column: the Y-half a
                                                                // strip leaves to the next
  std::vector<float, HugePageAllocator<float>> m_threadSlots;   // per thread: two X-halves per
                                                                // strip row, two Y-halves, two
                                                                // boundary halves, one pixel's
                                                                // local distances
  std::vector<float> m_inputPlanes;    // blue, green, red as floats, padded left and right
  std::vector<float> m_backgroundDistances;  // the local distances of a background pixel
  std::vector<long> m_stripStarts;  // as StripStarts gave them for m_stripStartsThreads
  int m_stripStartsThreads = 0;
};
