#include "pairmatcher/CDPBandLayout.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pairmatcher/CDP.h"
#include "pairmatcher/CDPBandGeometry.h"
#include "pairmatcher/WorkerPool.h"

namespace matcher {

using namespace cdpband;

CDPBandLayout::CDPBandLayout(const CDPSizes& sizes)
    : m_inputWidth(sizes.inputWidth),
      m_inputHeight(sizes.inputHeight),
      m_referenceWidth(sizes.referenceWidth),
      m_referenceHeight(sizes.referenceHeight) {
  const char* asked = std::getenv("CDP_VECTORS");
  SetVectors(asked && std::strcmp(asked, "avx2") == 0 ? CDPVectors::Avx2 : CDPVectors::Widest);
}

bool processorHasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}

void CDPBandLayout::SetVectors(CDPVectors vectors) {
  const bool wide = vectors == CDPVectors::Widest && processorHasAvx512();
  m_kernel = wide ? accumulateBandPixel16 : accumulateBandPixel8;
  m_lanes = wide ? 16 : 8;
}

const char* CDPBandLayout::VectorsName() const {
  return m_lanes == 16 ? "AVX-512, 16 lanes" : "AVX2, 8 lanes";
}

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
      if (row.first <= row.last) vectors += __builtin_popcount(gridVectors(row, m_lanes));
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
  const size_t rowStride = m_inputWidth + 2 * kInputPadding;
  m_kernel({origin,
            static_cast<long>(m_inputWidth),
            static_cast<long>(m_inputHeight),
            xSlot,
            ySlot,
            xState,
            yState,
            m_totals.data() + m_pixelOffset[pixel],
            m_inputPlanes.data() + kInputPadding,
            rowStride,
            rowStride * m_inputHeight,
            background ? m_backgroundDistances.data() : nullptr,
            distances,
            {static_cast<float>(referencePixel[0]), static_cast<float>(referencePixel[1]),
             static_cast<float>(referencePixel[2])},
            run.forwardStayLimit});
}

}  // namespace matcher
