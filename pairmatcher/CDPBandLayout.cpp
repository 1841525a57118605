#include "pairmatcher/CDPBandLayout.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "pairmatcher/CDP.h"
#include "pairmatcher/WorkerPool.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "the 2DCDP accumulation is written for AVX2 and FMA"
#endif

namespace {

constexpr int kStay = 6;
constexpr float FAR = CDP::FAR;
constexpr int kBandWidth = 2 * CDP::kWindow + 1;  // band columns 0 .. 24
constexpr int kLanes = 8;
// State columns kept per row: the band and what the successors read around it. The
// X-successor reads columns u - 3 .. u + 2 of this pixel, the Y-successor the same.
constexpr int kStateMarginLeft = 3;
constexpr int kStateColumns = kBandWidth + 5;  // -3 .. 26
// A row's vectors start at fixed band columns, so that their state stores fall on 32-byte
// boundaries (column u sits at float u + 3 of a state row): the first vector's three lanes
// before the band and the last vector's four lanes past it hold no cells.
constexpr int kGridVectors = 4;
constexpr int kGridStarts[kGridVectors] = {-3, 5, 13, 21};
// Vectors read the input from 27 columns before the image to 28 past it.
constexpr int kInputPadding = 32;

constexpr int kTotalsPrefetch = 128;  // floats ahead of the row being written
// Behind each pixel's cost map: room for the lanes of its last vector past the band.
constexpr int kTotalsPadding = kLanes - 1;

// One half of a stored state, what one successor reads: the score it compares, the cost
// and the carry it takes over, the stay counter. The X-successor reads costX + carryX +
// costY, costX, carryX + costY and stayX; the Y-successor costX + carryY + costY, costY,
// costX + carryY and stayY. The halves live apart: a state's Y-half is read once, right
// below, and only it passes to the next strip.
//
// A half is one block of rows -2 .. H_in, each row the scores, costs and carries of its
// columns and then their stay counters as bytes: every value a vector reads lies at a
// fixed distance from its score, so one pointer and one index reach them all.
constexpr int kPlaneFloats = 32;  // columns -3 .. 28 of one quantity
constexpr int kCostPlane = kPlaneFloats;
constexpr int kCarryPlane = 2 * kPlaneFloats;
constexpr int kStayPlane = 3 * kPlaneFloats;  // the bytes start here
constexpr int kRowFloats = 3 * kPlaneFloats + kPlaneFloats / 4;
// Lanes beyond the band read up to three floats before a half's first row. The padding's
// front holds the rows the half's last writer had in the image (the others are all
// unreachable).
constexpr int kSlotPadding = kLanes;
static_assert(kRowFloats % kLanes == 0 && kSlotPadding % kLanes == 0,
              "grid vectors of every row stay aligned");

size_t slotFloats(size_t inputHeight) { return kSlotPadding + (inputHeight + 3) * kRowFloats; }

// The image rows [first, last] whose scores a half may hold reachable; first > last when
// none.
struct WrittenRows {
  int32_t first;
  int32_t last;
};
inline WrittenRows& writtenRows(float* slot) { return *reinterpret_cast<WrittenRows*>(slot); }

// Score index of input row y (-2 .. H_in) and band column u (-3 .. 28); the cost and the
// carry follow at kCostPlane and kCarryPlane.
inline long cellIndex(long y, long u) {
  return kSlotPadding + (y + 2) * kRowFloats + u + kStateMarginLeft;
}

// Distance from a pixel's cell to a predecessor's cell after a step (dx, dy), in floats
// and in stay bytes: the X-predecessor's band starts one column, the Y-predecessor's two
// columns to the left.
struct StepOffsets {
  long cells[CDP::kStepCount];
  long stays[CDP::kStepCount];
};
constexpr StepOffsets stepOffsets(const int (&steps)[CDP::kStepCount][2], int originShift) {
  StepOffsets offsets{};
  for (int k = 0; k < CDP::kStepCount; ++k) {
    const int dx = steps[k][0], dy = steps[k][1];
    offsets.cells[k] = dy * kRowFloats + dx + 2 * dy + originShift;
    offsets.stays[k] = dy * kRowFloats * long(sizeof(float)) + dx + 2 * dy + originShift;
  }
  return offsets;
}
constexpr StepOffsets kXPredecessorOffsets = stepOffsets(CDP::HORIZONTAL_STEPS, 1);
constexpr StepOffsets kYPredecessorOffsets = stepOffsets(CDP::VERTICAL_STEPS, 2);

// In-image band columns of one input row: [first, last], empty when first > last.
struct BandRow {
  int first;
  int last;
};

inline BandRow bandRow(long origin, long y, long inputWidth) {
  const long start = origin - 2 * y;  // x of band column 0
  return {static_cast<int>(std::max(0L, -start)),
          static_cast<int>(std::min<long>(kBandWidth - 1, inputWidth - 1 - start))};
}

inline long pixelOrigin(long r, long c) { return 2 * r + c - 18; }

inline long floorDivide(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr long kFirstOrigin = -18;  // of pixel (0, 0)

// The grid vectors holding in-image columns of a row, one bit each.
inline unsigned gridVectors(const BandRow& row) {
  unsigned vectors = 0;
  for (int i = 0; i < kGridVectors; ++i) {
    if (kGridStarts[i] + kLanes > row.first && kGridStarts[i] <= row.last) vectors |= 1u << i;
  }
  return vectors;
}

constexpr int kDistanceRowFloats = kPlaneFloats;  // placed as a state row's columns

__m256 load8(const float* p) { return _mm256_loadu_ps(p); }

// A value read once into a register: the compiler would otherwise read it again for each
// instruction that uses it, and reads are what the accumulation waits on.
inline __attribute__((always_inline)) __m256 loadOnce(const float* p) {
  __m256 value = _mm256_loadu_ps(p);
  asm("" : "+x"(value));
  return value;
}

// Lanes of whenSet where mask is all ones, else of whenClear. Written out, because the
// compiler turns the intrinsic into a sign test of the mask and spends one more
// instruction on each of these blends, although every mask here is a comparison result.
inline __attribute__((always_inline)) __m256 selectLanes(__m256 whenClear, __m256 whenSet,
                                                         __m256 mask) {
  __m256 selected;
  asm("vblendvps %3, %2, %1, %0" : "=x"(selected) : "x"(whenClear), "xm"(whenSet), "x"(mask));
  return selected;
}

__m256i loadCounters(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

void storeCounters(uint8_t* p, __m256i counters) {
  const __m128i words =
      _mm_packus_epi32(_mm256_castsi256_si128(counters), _mm256_extracti128_si256(counters, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}

// The local distance of eight input pixels to one reference colour.
inline __attribute__((always_inline)) __m256 localDistances(const float* blue, const float* green,
                                                            const float* red,
                                                            const float reference[3]) {
  const __m256 d0 = _mm256_sub_ps(_mm256_set1_ps(reference[0]), load8(blue));
  const __m256 d1 = _mm256_sub_ps(_mm256_set1_ps(reference[1]), load8(green));
  const __m256 d2 = _mm256_sub_ps(_mm256_set1_ps(reference[2]), load8(red));
  __m256 sum = _mm256_mul_ps(d1, d1);
  sum = _mm256_add_ps(sum, _mm256_mul_ps(d2, d2));
  sum = _mm256_add_ps(sum, _mm256_mul_ps(d0, d0));
  const __m256 root = _mm256_sqrt_ps(sum);
  // The sum is a whole number up to 3 x 255^2; for each of those this gives the same float
  // as the quotient in double (the tests check them all).
  return _mm256_fmadd_ps(root, _mm256_set1_ps(CDP::kDistanceScaleHigh),
                         _mm256_mul_ps(root, _mm256_set1_ps(CDP::kDistanceScaleLow)));
}

// One pass of the recurrence for eight positions: the best of six moves (strictly less,
// earlier index on a tie), then the stay while the predecessor's counter is below the
// limit and strictly better. Yields the predecessor's cost and carry at the choice.
//
// The six moves are scanned as two groups of three, each keeping its earlier move on a
// tie; the later group's best replaces the earlier's only when strictly less, which is
// the first move holding the least score, as one scan over all six finds. The later group
// of a position is the earlier group of a neighbour: for the X-pass the position one
// column to the left, for the Y-pass the position one row up and two columns to the left.
struct PassChoice {
  __m256 chosen;  // lanes with a choice
  __m256 cost;
  __m256 carry;
  __m256i stay;
};

struct MoveScan {
  __m256 best, cost, carry;
};

// The first least score of moves firstMove .. firstMove + 2 and its cost and carry.
inline __attribute__((always_inline)) MoveScan scanMoves(const float* slot,
                                                         const StepOffsets& offsets, long cell,
                                                         int firstMove) {
  const float* at = slot + cell + offsets.cells[firstMove];
  MoveScan scan{loadOnce(at), load8(at + kCostPlane), load8(at + kCarryPlane)};
  for (int k = firstMove + 1; k < firstMove + 3; ++k) {
    at = slot + cell + offsets.cells[k];
    const __m256 candidate = loadOnce(at);
    const __m256 better = _mm256_cmp_ps(candidate, scan.best, _CMP_LT_OQ);
    scan.best = _mm256_min_ps(candidate, scan.best);
    scan.cost = selectLanes(scan.cost, load8(at + kCostPlane), better);
    scan.carry = selectLanes(scan.carry, load8(at + kCarryPlane), better);
  }
  return scan;
}

// Every lane moved up by one; lane 0 takes lane 7 of the vector before, already moved.
inline __attribute__((always_inline)) __m256 laneRotation(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
}
inline __attribute__((always_inline)) MoveScan rotated(const MoveScan& scan) {
  return {laneRotation(scan.best), laneRotation(scan.cost), laneRotation(scan.carry)};
}
inline __attribute__((always_inline)) MoveScan joined(const MoveScan& rotatedScan,
                                                      const MoveScan& rotatedBefore) {
  return {_mm256_blend_ps(rotatedScan.best, rotatedBefore.best, 1),
          _mm256_blend_ps(rotatedScan.cost, rotatedBefore.cost, 1),
          _mm256_blend_ps(rotatedScan.carry, rotatedBefore.carry, 1)};
}

inline __attribute__((always_inline)) PassChoice finishPass(const MoveScan& early,
                                                            const MoveScan& late, const float* slot,
                                                            const StepOffsets& offsets, long cell,
                                                            long stayCell, __m256i stayLimit) {
  const __m256 far = _mm256_set1_ps(CDP::FAR);
  const __m256 lateBetter = _mm256_cmp_ps(late.best, early.best, _CMP_LT_OQ);
  // Scores at FAR or above are no choice: the search starts at FAR.
  const __m256 best = _mm256_min_ps(_mm256_min_ps(late.best, early.best), far);
  const __m256 bestCost = selectLanes(early.cost, late.cost, lateBetter);
  const __m256 bestCarry = selectLanes(early.carry, late.carry, lateBetter);
  const float* at = slot + cell + offsets.cells[kStay];
  const __m256i counters =
      loadCounters(reinterpret_cast<const uint8_t*>(slot) + stayCell + offsets.stays[kStay]);
  const __m256 stayScore = loadOnce(at);
  const __m256 stays = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(stayLimit, counters)),
                                     _mm256_cmp_ps(best, stayScore, _CMP_GT_OQ));
  PassChoice choice;
  choice.cost = selectLanes(bestCost, load8(at + kCostPlane), stays);
  choice.carry = selectLanes(bestCarry, load8(at + kCarryPlane), stays);
  choice.stay = _mm256_and_si256(_mm256_castps_si256(stays),
                                 _mm256_add_epi32(counters, _mm256_set1_epi32(1)));
  // A stay is always a choice: its score is below the best move's, which is at most FAR.
  choice.chosen = _mm256_or_ps(_mm256_cmp_ps(best, far, _CMP_LT_OQ), stays);
  return choice;
}

// Lanes s .. 7 moved to 0 .. 7 - s, for s = 0 .. 7 (the lanes behind repeat lane 7).
alignas(32) constexpr int32_t kLaneShifts[kLanes][kLanes] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7, 7}, {2, 3, 4, 5, 6, 7, 7, 7},
    {3, 4, 5, 6, 7, 7, 7, 7}, {4, 5, 6, 7, 7, 7, 7, 7}, {5, 6, 7, 7, 7, 7, 7, 7},
    {6, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}};

}  // namespace

CDPBandLayout::CDPBandLayout(const CDPSizes& sizes)
    : m_inputWidth(sizes.inputWidth),
      m_inputHeight(sizes.inputHeight),
      m_referenceWidth(sizes.referenceWidth),
      m_referenceHeight(sizes.referenceHeight) {}

void* AllocateHugePages(size_t bytes) {
  const size_t kHugePage = 2 * 1024 * 1024;
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (!memory) throw std::bad_alloc();
  madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: small pages work as well, only slower
  return memory;
}

void ReleaseHugePages(void* memory) { std::free(memory); }

size_t CDPBandLayout::WorkBufferBytes(int threads) const {
  size_t bandCells = 0;
  for (size_t r = 0; r < m_referenceHeight; ++r) {
    for (size_t c = 0; c < m_referenceWidth; ++c) {
      for (size_t y = 0; y < m_inputHeight; ++y) {
        const BandRow row = bandRow(pixelOrigin(r, c), y, m_inputWidth);
        if (row.first <= row.last) bandCells += row.last - row.first + 1;
      }
    }
  }
  const size_t referencePixels = m_referenceWidth * m_referenceHeight;
  return (bandCells + referencePixels * kTotalsPadding) * sizeof(float) +
         referencePixels * sizeof(size_t) + OriginCount() * m_inputHeight * sizeof(uint16_t) +
         (m_referenceWidth * slotFloats(m_inputHeight) + threads * ThreadFloats()) * sizeof(float) +
         3 * (m_inputWidth + 2 * kInputPadding) * m_inputHeight * sizeof(float) +
         m_inputHeight * kDistanceRowFloats * sizeof(float);
}

void CDPBandLayout::Allocate(int threads) {
  // A row offset is start-of-row + 24 - first column, kept in 16 bits.
  if (m_inputHeight * kBandWidth + kBandWidth > 65535) throw std::bad_alloc();
  // Where the rows of a map start depends on the pixel's origin alone.
  std::vector<size_t> originCells(OriginCount());
  m_rowOffset.resize(OriginCount() * m_inputHeight);
  for (size_t origin = 0; origin < OriginCount(); ++origin) {
    size_t rowStart = 0;
    for (size_t y = 0; y < m_inputHeight; ++y) {
      const BandRow row = bandRow(static_cast<long>(origin) + kFirstOrigin, y, m_inputWidth);
      if (row.first > row.last) continue;
      m_rowOffset[origin * m_inputHeight + y] =
          static_cast<uint16_t>(rowStart + kBandWidth - 1 - row.first);
      rowStart += row.last - row.first + 1;
    }
    originCells[origin] = rowStart;
  }
  m_pixelOffset.resize(m_referenceWidth * m_referenceHeight);
  size_t total = 0;
  for (size_t r = 0; r < m_referenceHeight; ++r) {
    for (size_t c = 0; c < m_referenceWidth; ++c) {
      m_pixelOffset[r * m_referenceWidth + c] = total;
      total += originCells[pixelOrigin(r, c) - kFirstOrigin] + kTotalsPadding;
    }
  }
  m_totals.resize(total);
  m_columnStates.resize(m_referenceWidth * slotFloats(m_inputHeight));
  m_threadSlots.resize(threads * ThreadFloats());
  m_inputPlanes.resize(3 * (m_inputWidth + 2 * kInputPadding) * m_inputHeight);
  m_backgroundDistances.assign(m_inputHeight * kDistanceRowFloats, CDP::kBackgroundDistance);
}

bool CDPBandLayout::HasBuffers() const { return !m_totals.empty() && !m_columnStates.empty(); }

void CDPBandLayout::Reset(int threads) {
  const size_t slotSize = slotFloats(m_inputHeight);
  const size_t threadFloats = ThreadFloats();
  // Every score starts unreachable: cells no pixel writes are never chosen. A pixel writes
  // all scores of the image rows of its halves, so the rows above and below keep theirs
  // from the first run on; only slots new to this run need them.
  const size_t readyThreadFloats = m_scoresFilled ? m_threadSlots.size() : 0;
  try {
    if (m_threadSlots.size() < threads * threadFloats) {
      m_threadSlots.resize(threads * threadFloats);
    }
  } catch (const std::bad_alloc&) {
    // More threads were asked for than memory allows: the slots there are serve.
  }
  auto fillScores = [&](float* slot) {
    for (long y = -2; y <= static_cast<long>(m_inputHeight); ++y) {
      std::fill_n(slot + cellIndex(y, -kStateMarginLeft), kPlaneFloats, FAR);
    }
    writtenRows(slot) = {1, 0};
  };
  if (!m_scoresFilled) {
    for (size_t c = 0; c < m_referenceWidth; ++c) fillScores(ColumnSlot(static_cast<long>(c)));
  }
  for (size_t at = readyThreadFloats; at + threadFloats <= m_threadSlots.size();
       at += threadFloats) {
    for (size_t slot = 0; slot < ThreadSlots(); ++slot) {
      fillScores(m_threadSlots.data() + at + slot * slotSize);
    }
  }
  m_scoresFilled = true;
}

size_t CDPBandLayout::ThreadSlots() const {
  // Two X-halves per strip row (columns c - 1 and c), two Y-halves (rows i - 1 and i) and
  // the two boundary halves of a first row or column.
  return 2 * StripRows() + 4;
}

size_t CDPBandLayout::ThreadFloats() const {
  // The slots, then the local distances of one pixel.
  return ThreadSlots() * slotFloats(m_inputHeight) + m_inputHeight * kDistanceRowFloats;
}

size_t CDPBandLayout::StripRows() const {
  // Two X-halves per strip row should stay in a core's own cache.
  const size_t kStripBytes = 768 * 1024;
  const size_t rows = kStripBytes / (2 * slotFloats(m_inputHeight) * sizeof(float));
  return std::max(std::min<size_t>(3, m_referenceHeight), std::min(rows, m_referenceHeight));
}

size_t CDPBandLayout::StripCount(int threads) const {
  // Strips of at most StripRows() rows, the rows shared out evenly, and as many strips as
  // every thread gets the same number of. Two rows at least, so that a strip's first and
  // last rows differ (with three rows or more in StripRows() the fewest strips have two).
  const size_t fewest = (m_referenceHeight + StripRows() - 1) / StripRows();
  const size_t even = (fewest + threads - 1) / threads * threads;
  return std::max(fewest, std::min(even, m_referenceHeight / 2));
}

size_t CDPBandLayout::OriginCount() const { return 2 * m_referenceHeight + m_referenceWidth - 2; }

float* CDPBandLayout::ColumnSlot(long c) {
  return m_columnStates.data() + static_cast<size_t>(c) * slotFloats(m_inputHeight);
}

CDPBandLayout::CostMap CDPBandLayout::CostMapOf(int r, int c) const {
  const long origin = pixelOrigin(r, c);
  return {origin,
          m_totals.data() + m_pixelOffset[static_cast<size_t>(r) * m_referenceWidth + c] -
              (kBandWidth - 1),
          m_rowOffset.data() + (origin - kFirstOrigin) * m_inputHeight};
}

float CDPBandLayout::TotalAt(int r, int c, int x, int y) const {
  const CostMap map = CostMapOf(r, c);
  const long u = x - (map.origin - 2L * y);
  if (u < 0 || u >= kBandWidth) return 4 * FAR;  // outside the window
  return map.cells[map.rows[y] + u];
}

void CDPBandLayout::PrefetchTotals(int r, int c, int x, int y) const {
  // The pick-up reads rows y - 2 .. y + 1 around column x.
  const CostMap map = CostMapOf(r, c);
  for (long row = std::max(0, y - 2); row <= std::min<long>(y + 1, m_inputHeight - 1); ++row) {
    const long u = std::clamp<long>(x - (map.origin - 2 * row), 0, kBandWidth - 1);
    __builtin_prefetch(map.cells + map.rows[row] + u);
  }
}

void CDPBandLayout::TotalsAt(int r, int c, const int (*positions)[2], int count,
                             float* totals) const {
  static const float kOutsideWindow = 4 * FAR;
  const CostMap map = CostMapOf(r, c);
  for (int i = 0; i < count; ++i) {
    const long x = positions[i][0];
    const long y = positions[i][1];
    const unsigned long u = static_cast<unsigned long>(x - (map.origin - 2 * y));
    // A pointer chosen, not a branch taken: the reads of a pixel do not wait on each other.
    const float* at =
        u < static_cast<unsigned long>(kBandWidth) ? map.cells + map.rows[y] + u : &kOutsideWindow;
    totals[i] = *at;
  }
}

void CDPBandLayout::FillBoundary(float* slot, long origin) const {
  // Before the first row or column: zero inside the image, unreachable outside.
  std::fill(slot, slot + slotFloats(m_inputHeight), 0.0f);
  const long inputWidth = static_cast<long>(m_inputWidth);
  const long inputHeight = static_cast<long>(m_inputHeight);
  for (long y = -2; y <= inputHeight; ++y) {
    for (long u = -kStateMarginLeft; u < kStateColumns - kStateMarginLeft; ++u) {
      const long x = u + origin - 2 * y;
      if (y >= 0 && y < inputHeight && x >= 0 && x < inputWidth) continue;
      slot[cellIndex(y, u)] = FAR;
    }
  }
}

void CDPBandLayout::Accumulate(const CDPAccumulation& run) {
  const size_t rowStride = m_inputWidth + 2 * kInputPadding;
  const size_t plane = rowStride * m_inputHeight;
  std::fill(m_inputPlanes.begin(), m_inputPlanes.end(), 0.0f);
  for (size_t y = 0; y < m_inputHeight; ++y) {
    const uint8_t* pixel = run.input.ptr<uint8_t>(static_cast<int>(y));
    for (size_t x = 0; x < m_inputWidth; ++x) {
      for (size_t channel = 0; channel < 3; ++channel) {
        m_inputPlanes[channel * plane + y * rowStride + x + kInputPadding] = pixel[3 * x + channel];
      }
    }
  }

  // Strips of rows, each walked column by column (top to bottom inside a column), keep
  // the states a pixel reads in the caches. A strip's last row leaves its state for the
  // next strip in the column buffer; the next strip takes column c once this one has
  // finished it. Each pixel's result depends on its predecessors alone, so any number of
  // threads gives one result.
  const int threads =
      static_cast<int>(std::min<size_t>({static_cast<size_t>(run.threads), m_referenceHeight,
                                         m_threadSlots.size() / ThreadFloats()}));
  if (m_stripStartsThreads != threads) {
    m_stripStarts = StripStarts(threads);
    m_stripStartsThreads = threads;
  }
  const size_t strips = m_stripStarts.size() - 1;
  std::unique_ptr<std::atomic<long>[]> columnsDone(new std::atomic<long>[strips]);
  for (size_t strip = 0; strip < strips; ++strip) columnsDone[strip].store(0);
  run.workers.run(threads, [&](int thread) {
    AccumulateStrips(run, thread, threads, strips, columnsDone.get());
  });
}

std::vector<long> CDPBandLayout::StripStarts(int threads) const {
  const long height = static_cast<long>(m_referenceHeight);
  const long width = static_cast<long>(m_referenceWidth);
  const long strips = static_cast<long>(StripCount(threads));
  std::vector<long> starts(strips + 1);
  for (long strip = 0; strip <= strips; ++strip) starts[strip] = strip * height / strips;
  if (threads == 1) return starts;

  // A model of the work: a pixel costs its vectors and a fixed part. prefix[c][r] is the
  // cost of rows 0 .. r - 1 of column c.
  constexpr double kPixelCost = 8;
  std::vector<double> originCost(OriginCount());
  for (size_t origin = 0; origin < OriginCount(); ++origin) {
    double vectors = kPixelCost;
    for (long y = 0; y < static_cast<long>(m_inputHeight); ++y) {
      const BandRow row =
          bandRow(static_cast<long>(origin) + kFirstOrigin, y, static_cast<long>(m_inputWidth));
      if (row.first <= row.last) vectors += __builtin_popcount(gridVectors(row));
    }
    originCost[origin] = vectors;
  }
  std::vector<double> prefix(width * (height + 1), 0.0);
  for (long c = 0; c < width; ++c) {
    for (long r = 0; r < height; ++r) {
      prefix[c * (height + 1) + r + 1] =
          prefix[c * (height + 1) + r] + originCost[pixelOrigin(r, c) - kFirstOrigin];
    }
  }
  // When the last thread would finish, strip s going to thread s mod threads and waiting,
  // column by column, for the strip above.
  std::vector<double> above(width), here(width), threadFree(threads);
  auto finish = [&](const std::vector<long>& at) {
    std::fill(threadFree.begin(), threadFree.end(), 0.0);
    for (long strip = 0; strip < strips; ++strip) {
      double time = threadFree[strip % threads];
      for (long c = 0; c < width; ++c) {
        if (strip > 0) time = std::max(time, above[c]);
        time += prefix[c * (height + 1) + at[strip + 1]] - prefix[c * (height + 1) + at[strip]];
        here[c] = time;
      }
      threadFree[strip % threads] = time;
      std::swap(above, here);
    }
    return *std::max_element(threadFree.begin(), threadFree.end());
  };
  // Move single boundaries by a row while that helps.
  const long fewestRows = 2;
  const long mostRows = static_cast<long>(StripRows());
  double best = finish(starts);
  for (bool moved = true; moved;) {
    moved = false;
    for (long strip = 1; strip < strips; ++strip) {
      for (long step : {-1L, 1L}) {
        std::vector<long> trial = starts;
        trial[strip] += step;
        if (trial[strip] - trial[strip - 1] < fewestRows ||
            trial[strip + 1] - trial[strip] < fewestRows ||
            trial[strip] - trial[strip - 1] > mostRows ||
            trial[strip + 1] - trial[strip] > mostRows) {
          continue;
        }
        const double time = finish(trial);
        if (time < best) {
          best = time;
          starts = std::move(trial);
          moved = true;
        }
      }
    }
  }
  return starts;
}

void CDPBandLayout::AccumulateStrips(const CDPAccumulation& run, int thread, int threads,
                                     size_t strips, std::atomic<long>* columnsDone) {
  const size_t slotSize = slotFloats(m_inputHeight);
  float* rowSlots = m_threadSlots.data() + thread * ThreadFloats();
  // Row i keeps the X-halves of columns c - 1 and c; its Y-half is read by row i + 1 in the
  // same column and then dead, so two Y-halves serve the strip.
  auto xHalf = [&](long i, long c) { return rowSlots + (2 * i + (c & 1)) * slotSize; };
  float* const yHalves = rowSlots + 2 * StripRows() * slotSize;
  auto yHalf = [&](long i) { return yHalves + (i & 1) * slotSize; };
  // Room for the boundary states of a first row and a first column pixel, and for the
  // local distances of one pixel.
  float* const boundary = yHalves + 2 * slotSize;
  float* const distances = rowSlots + ThreadSlots() * slotSize;
  const long width = static_cast<long>(m_referenceWidth);
  const long height = static_cast<long>(m_referenceHeight);
  for (long strip = thread; strip < static_cast<long>(strips); strip += threads) {
    const long firstRow = m_stripStarts[strip];
    const long rows = m_stripStarts[strip + 1] - firstRow;
    // The last row of a strip with a strip below leaves its Y-halves in the column slots,
    // where the next strip's first row reads them (strips have two rows or more then).
    const bool keepsColumns = firstRow + rows < height;
    for (long c = 0; c < width; ++c) {
      // The strip above must have left its Y-half of column c; this strip's last row
      // overwrites it after the first row has read it.
      if (strip > 0) {
        spinUntil([&] { return columnsDone[strip - 1].load(std::memory_order_acquire) > c; });
      }
      for (long i = 0; i < rows; ++i) {
        const bool kept = keepsColumns && i == rows - 1;
        const float* xPred = c == 0 ? nullptr : xHalf(i, c - 1);
        const float* yPred = i > 0 ? yHalf(i - 1) : firstRow > 0 ? ColumnSlot(c) : nullptr;
        AccumulatePixel(run, static_cast<int>(firstRow + i), static_cast<int>(c), xPred, yPred,
                        xHalf(i, c), kept ? ColumnSlot(c) : yHalf(i), boundary, distances);
      }
      columnsDone[strip].store(c + 1, std::memory_order_release);
    }
  }
}

void CDPBandLayout::AccumulatePixel(const CDPAccumulation& run, int r, int c, const float* xSlot,
                                    const float* ySlot, float* xState, float* yState,
                                    float* boundary, float* distances) {
  const size_t pixel = static_cast<size_t>(r) * m_referenceWidth + c;
  const long origin = pixelOrigin(r, c);
  const size_t slotSize = slotFloats(m_inputHeight);

  // The X-predecessor (r, c - 1) sits one band column to the left of this pixel, the
  // Y-predecessor (r - 1, c) two: their origins are 1 and 2 smaller. Before the first
  // column and row the boundary state stands in.
  if (!xSlot) {
    FillBoundary(boundary, origin - 1);
    xSlot = boundary;
  }
  if (!ySlot) {
    FillBoundary(boundary + slotSize, origin - 2);
    ySlot = boundary + slotSize;
  }

  const uint8_t* referencePixel = run.reference.ptr<uint8_t>(r) + 3 * c;
  const bool background = referencePixel[0] == run.background[0] &&
                          referencePixel[1] == run.background[1] &&
                          referencePixel[2] == run.background[2];
  const float referenceColor[3] = {static_cast<float>(referencePixel[0]),
                                   static_cast<float>(referencePixel[1]),
                                   static_cast<float>(referencePixel[2])};
  const size_t rowStride = m_inputWidth + 2 * kInputPadding;
  const size_t plane = rowStride * m_inputHeight;
  const long inputWidth = static_cast<long>(m_inputWidth);
  const long inputHeight = static_cast<long>(m_inputHeight);
  const __m256i stayLimit = _mm256_set1_epi32(run.forwardStayLimit);
  const __m256 far = _mm256_set1_ps(FAR);
  const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  float* totals = m_totals.data() + m_pixelOffset[pixel];

  // The rows with in-image columns: x = origin - 2y + u lies in the image for some u in
  // [0, 24]. The other rows stay unreachable.
  const long firstBandRow = std::max(0L, floorDivide(origin - (inputWidth - 1) + 1, 2));
  const long lastBandRow = std::min(inputHeight - 1, floorDivide(origin + kBandWidth - 1, 2));
  for (float* state : {xState, yState}) {
    WrittenRows& written = writtenRows(state);
    for (long y = written.first; y <= written.last; ++y) {
      if (y >= firstBandRow && y <= lastBandRow) continue;
      for (int i = 0; i < kGridVectors; ++i) {
        _mm256_store_ps(state + cellIndex(y, kGridStarts[i]), far);
      }
    }
    written = {static_cast<int32_t>(firstBandRow), static_cast<int32_t>(lastBandRow)};
  }

  // The local distances first: their square roots and divisions are long, and
  // independent of each other they overlap (each vector written out, its columns
  // constants). A background pixel costs the same at every position: its rows are the
  // constant ones.
  const float* distanceRows = m_backgroundDistances.data();
  if (!background) {
    distanceRows = distances;
    for (long y = firstBandRow; y <= lastBandRow; ++y) {
      const unsigned vectors = gridVectors(bandRow(origin, y, inputWidth));
      const float* blue = m_inputPlanes.data() + y * rowStride + kInputPadding + origin - 2 * y;
      float* const row = distances + y * kDistanceRowFloats + kStateMarginLeft;
      auto distancesAt = [&](int i) __attribute__((always_inline)) {
        const int u0 = kGridStarts[i];
        _mm256_store_ps(row + u0, localDistances(blue + u0, blue + plane + u0,
                                                 blue + 2 * plane + u0, referenceColor));
      };
      if (vectors & 1u) distancesAt(0);
      if (vectors & 2u) distancesAt(1);
      if (vectors & 4u) distancesAt(2);
      if (vectors & 8u) distancesAt(3);
    }
  }

  // The Y-pass's later moves of a row are the earlier moves of the row above, two columns
  // to the left: each row leaves its earlier Y-moves here for the next.
  constexpr int kScanPadding = kLanes;  // the first vector reads two lanes before the row
  constexpr int kScanFloats = kScanPadding + kPlaneFloats;
  alignas(32) float yScans[2][3][kScanFloats];
  for (auto& rowScans : yScans) {
    for (float* scan : rowScans) std::fill_n(scan, kScanPadding, FAR);
  }
  unsigned vectorsAbove = 0;  // grid vectors of the row above, whose Y-moves are kept

  for (long y = firstBandRow; y <= lastBandRow; ++y) {
    const BandRow row = bandRow(origin, y, inputWidth);
    const unsigned vectors = gridVectors(row);
    // Vectors rewrite every score they cover, unreachable outside the image; the others
    // of the row may hold an earlier pixel's scores.
    for (int i = 0; i < kGridVectors; ++i) {
      if (vectors & (1u << i)) continue;
      const long cell = cellIndex(y, kGridStarts[i]);
      _mm256_store_ps(xState + cell, far);
      _mm256_store_ps(yState + cell, far);
    }
    // The cost maps are far larger than the caches: ask for the lines a few rows ahead.
    __builtin_prefetch(totals + kTotalsPrefetch, 1, 0);
    __builtin_prefetch(totals + kTotalsPrefetch + 16, 1, 0);
    const __m256i firstColumn = _mm256_set1_epi32(row.first - 1);
    const __m256i lastColumn = _mm256_set1_epi32(row.last + 1);
    // Every value of a vector lies at a fixed distance from the start of its row.
    const long rowStart = cellIndex(y, -kStateMarginLeft);
    const float* const xRow = xSlot + rowStart;
    const float* const yRow = ySlot + rowStart;
    float* const xStateRow = xState + rowStart;
    float* const yStateRow = yState + rowStart;
    const float* const distanceRow = distanceRows + y * kDistanceRowFloats;
    float(*const scansHere)[kScanFloats] = yScans[y & 1];
    float(*const scansAbove)[kScanFloats] = yScans[(y - 1) & 1];
    MoveScan xEarlyBefore{};  // the vector before's earlier X-moves, lanes rotated

    // One grid vector. A row wholly in the image needs no lane mask but at its two ends.
    // The later X-moves come from the vector before when it was computed; the later
    // Y-moves from the row above when it computed the columns they need.
    auto vectorAt = [&](int i, auto wholeRow) __attribute__((always_inline)) {
      constexpr bool kWholeRow = decltype(wholeRow)::value;
      const int u0 = kGridStarts[i];
      const long cell = u0 + kStateMarginLeft;
      const long stayCell = kStayPlane * long(sizeof(float)) + cell;
      // In a whole row the bounds are constants, and so is the mask.
      const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(u0), laneIndex);
      const __m256i before = kWholeRow ? _mm256_set1_epi32(-1) : firstColumn;
      const __m256i after = kWholeRow ? _mm256_set1_epi32(kBandWidth) : lastColumn;
      const __m256 inImage = _mm256_castsi256_ps(_mm256_and_si256(
          _mm256_cmpgt_epi32(columns, before), _mm256_cmpgt_epi32(after, columns)));
      const bool masked = !kWholeRow || i == 0 || i == kGridVectors - 1;

      const __m256 distance = _mm256_loadu_ps(distanceRow + cell);

      const MoveScan xEarly = scanMoves(xRow, kXPredecessorOffsets, cell, 0);
      const MoveScan xEarlyRotated = rotated(xEarly);
      // Lane 0 of the first vector lies before the band: any later moves serve it.
      const bool xBefore = i > 0 && (vectors & (1u << (i - 1)));
      const MoveScan xLate = i == 0    ? xEarlyRotated
                             : xBefore ? joined(xEarlyRotated, xEarlyBefore)
                                       : scanMoves(xRow, kXPredecessorOffsets, cell, 3);
      xEarlyBefore = xEarlyRotated;
      const PassChoice horizontal =
          finishPass(xEarly, xLate, xRow, kXPredecessorOffsets, cell, stayCell, stayLimit);
      const __m256 costX =
          selectLanes(far, _mm256_add_ps(distance, horizontal.cost), horizontal.chosen);
      const __m256 carryX = selectLanes(far, horizontal.carry, horizontal.chosen);

      const MoveScan yEarly = scanMoves(yRow, kYPredecessorOffsets, cell, 0);
      const int scanAt = kScanPadding + u0 + kStateMarginLeft;
      _mm256_store_ps(&scansHere[0][scanAt], yEarly.best);
      _mm256_store_ps(&scansHere[1][scanAt], yEarly.cost);
      _mm256_store_ps(&scansHere[2][scanAt], yEarly.carry);
      // The first vector's lanes two columns before the row's start lie before the band.
      const unsigned needed = i == 0 ? 1u : 3u << (i - 1);
      const MoveScan yLate =
          (vectorsAbove & needed) == needed
              ? MoveScan{load8(&scansAbove[0][scanAt - 2]), load8(&scansAbove[1][scanAt - 2]),
                         load8(&scansAbove[2][scanAt - 2])}
              : scanMoves(yRow, kYPredecessorOffsets, cell, 3);
      const PassChoice vertical =
          finishPass(yEarly, yLate, yRow, kYPredecessorOffsets, cell, stayCell, stayLimit);
      const __m256 costY =
          selectLanes(far, _mm256_add_ps(distance, vertical.cost), vertical.chosen);
      const __m256 carryY = selectLanes(far, vertical.carry, vertical.chosen);

      const __m256 costCarryX = _mm256_add_ps(costX, carryX);
      const __m256 costXcarryY = _mm256_add_ps(costX, carryY);
      const __m256 scoreX = _mm256_add_ps(costCarryX, costY);
      const __m256 scoreY = _mm256_add_ps(costXcarryY, costY);
      if (masked) {
        _mm256_store_ps(xStateRow + cell, selectLanes(far, scoreX, inImage));
        _mm256_store_ps(yStateRow + cell, selectLanes(far, scoreY, inImage));
      } else {
        _mm256_store_ps(xStateRow + cell, scoreX);
        _mm256_store_ps(yStateRow + cell, scoreY);
      }
      _mm256_store_ps(xStateRow + cell + kCostPlane, costX);
      _mm256_store_ps(xStateRow + cell + kCarryPlane, _mm256_add_ps(carryX, costY));
      _mm256_store_ps(yStateRow + cell + kCarryPlane, costXcarryY);
      _mm256_store_ps(yStateRow + cell + kCostPlane, costY);
      storeCounters(reinterpret_cast<uint8_t*>(xStateRow) + stayCell, horizontal.stay);
      storeCounters(reinterpret_cast<uint8_t*>(yStateRow) + stayCell, vertical.stay);

      // Only the in-image columns of the row are kept, one after the other. Lanes past
      // the row's end land where the next vector, the next row or the pixel's padding
      // goes; a vector starting before the row's start first moves its lanes down.
      const __m256 total = _mm256_add_ps(_mm256_add_ps(costCarryX, carryY), costY);
      if (u0 >= row.first) {
        _mm256_storeu_ps(totals + (u0 - row.first), total);
      } else {
        const __m256i shift =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneShifts[row.first - u0]));
        _mm256_storeu_ps(totals, _mm256_permutevar8x32_ps(total, shift));
      }
    };
    if (row.first == 0 && row.last == kBandWidth - 1) {
      // Written out, so that each vector's columns and masks are constants.
      vectorAt(0, std::true_type());
      vectorAt(1, std::true_type());
      vectorAt(2, std::true_type());
      vectorAt(3, std::true_type());
    } else {
      // Written out as well: each vector's columns are constants.
      if (vectors & 1u) vectorAt(0, std::false_type());
      if (vectors & 2u) vectorAt(1, std::false_type());
      if (vectors & 4u) vectorAt(2, std::false_type());
      if (vectors & 8u) vectorAt(3, std::false_type());
    }
    vectorsAbove = vectors;
    totals += row.last - row.first + 1;
  }
}
