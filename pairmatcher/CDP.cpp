#include "pairmatcher/CDP.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>

#include "common/Console.h"
#include "common/ImgKit.h"
#include "common/Stopwatch.h"
#include "pairmatcher/CDPBandLayout.h"
#include "pairmatcher/WorkerPool.h"

namespace matcher {

using common::Stream;
using common::writeText;

namespace {

constexpr int kStay = 6;
constexpr int kMaxPickCounter = 255;  // stay counters of the trace stop here

// The pick-up meets a vertical move l from the pixel below, T, and a horizontal move k
// from the pixel to the right, S, where T + VERTICAL_STEPS[l] == S + HORIZONTAL_STEPS[k],
// that is where T - S == HORIZONTAL_STEPS[k] - VERTICAL_STEPS[l]. The moves differ from
// each other, so for each offset T - S and each l at most one k meets it.
struct MeetingMoves {
  int count;
  int vertical[CDP::kStepCount];    // l, increasing
  int horizontal[CDP::kStepCount];  // the k that meets it
};
constexpr int kMeetingFirstDx = -3;
constexpr int kMeetingFirstDy = -1;
constexpr int kMeetingSide = 5;  // offsets -3 .. 1 across, -1 .. 3 down
struct MeetingTable {
  MeetingMoves at[kMeetingSide][kMeetingSide];  // [dy - first][dx - first]
};
constexpr MeetingTable meetingTable() {
  MeetingTable table{};
  for (int l = 0; l < CDP::kStepCount; ++l) {
    for (int k = 0; k < CDP::kStepCount; ++k) {
      const int dx = CDP::HORIZONTAL_STEPS[k][0] - CDP::VERTICAL_STEPS[l][0];
      const int dy = CDP::HORIZONTAL_STEPS[k][1] - CDP::VERTICAL_STEPS[l][1];
      MeetingMoves& moves = table.at[dy - kMeetingFirstDy][dx - kMeetingFirstDx];
      moves.vertical[moves.count] = l;
      moves.horizontal[moves.count] = k;
      ++moves.count;
    }
  }
  return table;
}
constexpr MeetingTable kMeetingTable = meetingTable();

uint8_t nextCounter(uint8_t counter) {
  return counter < kMaxPickCounter ? static_cast<uint8_t>(counter + 1) : counter;
}

}  // namespace

CDP::CDP(uint64_t inputWidth, uint64_t inputHeight, uint64_t referenceWidth,
         uint64_t referenceHeight, int forwardStayLimit, int backwardStayLimit,
         const uint8_t backgroundColor[3], std::unique_ptr<CDPLayout> layout)
    : m_inputWidth(inputWidth),
      m_inputHeight(inputHeight),
      m_referenceWidth(referenceWidth),
      m_referenceHeight(referenceHeight),
      m_forwardStayLimit(forwardStayLimit),
      m_backwardStayLimit(backwardStayLimit),
      m_background{backgroundColor[0], backgroundColor[1], backgroundColor[2]},
      m_layout(layout ? std::move(layout)
                      : std::make_unique<CDPBandLayout>(
                            CDPSizes{inputWidth, inputHeight, referenceWidth, referenceHeight})),
      m_workers(std::make_unique<WorkerPool>()) {
  ImgKit::CreateImage<ImgKit::RGB8U>(m_reference, static_cast<int>(referenceWidth),
                                     static_cast<int>(referenceHeight));
  ImgKit::CreateImage<ImgKit::RGB8U>(m_input, static_cast<int>(inputWidth),
                                     static_cast<int>(inputHeight));
}

CDP::~CDP() = default;

void CDP::SetImage(const cv::Mat& image, cv::Mat& buffer, const char* failureLine) {
  if (image.empty() || image.type() != ImgKit::RGB8U::kMatType) {
    writeText(failureLine, Stream::Err);
    return;
  }
  if (buffer.empty()) return;  // a core of size 0 has nothing to fill
  cv::resize(image, buffer, buffer.size(), 0, 0, cv::INTER_CUBIC);
}

void CDP::SetReferenceImage(const cv::Mat& image) {
  SetImage(image, m_reference, "There isn't input image CDP::SetReferenceImage()\n");
}

void CDP::SetInputImage(const cv::Mat& image) {
  SetImage(image, m_input, "There isn't input image CDP::SetInputImage()\n");
}

void CDP::SetStayLimits(int forward, int backward) {
  m_forwardStayLimit = (forward == 1 || forward == 2) ? forward : 1;
  m_backwardStayLimit = (backward == 1 || backward == 2) ? backward : 1;
}

void CDP::SetPickCount(int count) { m_pickCount = (count == 1 || count == 2) ? count : 1; }

void CDP::SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) {
  m_background[0] = blue;
  m_background[1] = green;
  m_background[2] = red;
}

void CDP::SetThreadCount(int count) { m_threadCount = std::max(1, count); }

int CDP::CompareTotals(float a, float b) {
  const int wholeA = static_cast<int>(a);
  const int wholeB = static_cast<int>(b);
  if (wholeA != wholeB) return wholeA - wholeB;
  const float scaledA = a * kRankingScale;
  const float scaledB = b * kRankingScale;
  return static_cast<int>(scaledA - scaledB);
}

bool CDP::IsBackground(int r, int c) const {
  const uint8_t* pixel = m_reference.ptr<uint8_t>(r) + 3 * c;
  return pixel[0] == m_background[0] && pixel[1] == m_background[1] && pixel[2] == m_background[2];
}

bool CDP::NextCDP() {
  if (!m_allocated && !_MallocBuffer()) return false;
  writeText("2DCDP start\t\t\tCDP::NextCDP()\n", Stream::Err);
  writeText(common::format("  Process Size -> W: %ld H: %ld\n", static_cast<long>(m_inputWidth),
                           static_cast<long>(m_inputHeight)),
            Stream::Err);
  const common::Stopwatch watch;
  if (!_InitBuffer()) {
    writeText("reset buffer error\t\tCDP::NextCDP()\n", Stream::Err);
    return false;
  }
  writeText("Reset buffer Calculation...\tCDP::NextCDP()\n", Stream::Err);
  writeText("Accmulation Calculation...\tCDP::NextCDP()\n", Stream::Err);
  _Accumulate();
  writeText("Ranking Calculation...\t\tCDP::NextCDP()\n", Stream::Err);
  _Ranking();
  int accepted = 0;
  for (const CDPCandidate& candidate : m_candidates) {
    if (accepted >= m_pickCount) break;
    if (_PickUp(candidate.x, candidate.y)) ++accepted;
  }
  writeText("2DCDP end\t\t\tCDP::nextcdp()", Stream::Err);
  writeText(common::format("\n  Process Time 2DCDP-> %d[ms]",
                           static_cast<int>(watch.elapsedMilliseconds())),
            Stream::Err);
  writeText("\n", Stream::Err);
  return true;
}

bool CDP::_MallocBuffer() {
  writeText("2DCDP Heap memory\t\tCDP::_MallocBuffer()\n", Stream::Err);
  if (m_allocated) {
    writeText("  this object is already init CDP::_MallocBuffer()\n", Stream::Err);
    return false;
  }
  // Positions travel as signed 16-bit values; a core without pixels has nothing to match.
  const size_t kMaxSide = 32767;
  if (m_inputWidth == 0 || m_inputHeight == 0 || m_referenceWidth == 0 || m_referenceHeight == 0 ||
      m_inputWidth > kMaxSide || m_inputHeight > kMaxSide || m_referenceWidth > kMaxSide ||
      m_referenceHeight > kMaxSide) {
    writeText("  image size is out of range CDP::_MallocBuffer()\n", Stream::Err);
    return false;
  }
  const size_t inputPixels = m_inputWidth * m_inputHeight;
  const size_t referencePixels = m_referenceWidth * m_referenceHeight;
  const size_t bytes = m_layout->WorkBufferBytes(m_threadCount) +
                       inputPixels * (sizeof(CDPCandidate) + 1) + referencePixels * sizeof(CDPPick);
  writeText(common::format("  Use %lf [MB]\n", bytes / 1048576.0), Stream::Err);
  try {
    m_pickTable.resize(referencePixels);
    m_usedMask.resize(inputPixels);
    m_candidates.resize(inputPixels);
    m_layout->Allocate(m_threadCount);
  } catch (const std::bad_alloc&) {
    m_pickTable = {};
    m_usedMask = {};
    m_candidates = {};
    writeText("new error CDP::_MallocBuffer()\n", Stream::Err);
    return false;
  }
  if (!_InitBuffer()) return false;
  m_workBufferBytes = bytes;
  m_allocated = true;
  return true;
}

bool CDP::_InitBuffer() {
  if (m_pickTable.size() != m_referenceWidth * m_referenceHeight ||
      m_usedMask.size() != m_inputWidth * m_inputHeight ||
      m_candidates.size() != m_inputWidth * m_inputHeight || !m_layout->HasBuffers()) {
    writeText("There is no buffer CDP::_InitBuffer()\n", Stream::Err);
    return false;
  }
  std::fill(m_pickTable.begin(), m_pickTable.end(), CDPPick{-1, -1, 0, 0});
  std::fill(m_usedMask.begin(), m_usedMask.end(), 0);
  std::fill(m_candidates.begin(), m_candidates.end(), CDPCandidate{-1, -1, FAR});
  m_layout->Reset(m_threadCount);
  return true;
}

void CDP::_Accumulate() {
  m_layout->Accumulate(
      {m_reference, m_input, m_background, m_forwardStayLimit, m_threadCount, *m_workers});
}

void CDP::_Ranking() {
  const int r = static_cast<int>(m_referenceHeight) - 1;
  const int c = static_cast<int>(m_referenceWidth) - 1;
  for (size_t y = 0; y < m_inputHeight; ++y) {
    for (size_t x = 0; x < m_inputWidth; ++x) {
      m_candidates[y * m_inputWidth + x] = {
          static_cast<int16_t>(x), static_cast<int16_t>(y),
          TotalAt(r, c, static_cast<int>(x), static_cast<int>(y))};
    }
  }
  // Stable, so equal totals keep the row-major order on every run.
  std::stable_sort(m_candidates.begin(), m_candidates.end(),
                   [](const CDPCandidate& a, const CDPCandidate& b) {
                     return CompareTotals(a.total, b.total) < 0;
                   });
}

void CDP::TracePixel(long r, long c) {
  const long width = static_cast<long>(m_referenceWidth);
  const long height = static_cast<long>(m_referenceHeight);
  const long inputWidth = static_cast<long>(m_inputWidth);
  const long inputHeight = static_cast<long>(m_inputHeight);
  auto stayAllowed = [&](int k, uint8_t counter) {
    return k != kStay || counter <= m_backwardStayLimit;
  };

  // The positions the pixel may take, each with the move that leads there; a move is chosen
  // by the first least total, so the list keeps the order of the moves. All totals of the
  // list are read at once: the reads overlap, and no guess about a total stands between
  // them and the next pixel's.
  struct Candidates {
    int count = 0;
    int positions[kStepCount][2];
    int moves[kStepCount];
    void add(long x, long y, int move, long inputWidth, long inputHeight) {
      if (x < 0 || x >= inputWidth || y < 0 || y >= inputHeight) return;
      positions[count][0] = static_cast<int>(x);
      positions[count][1] = static_cast<int>(y);
      moves[count++] = move;
    }
  };
  auto choose = [&](const Candidates& list) {
    float totals[kStepCount];
    m_layout->TotalsAt(static_cast<int>(r), static_cast<int>(c), list.positions, list.count,
                       totals);
    float best = FAR;
    int choice = -1;
    for (int i = 0; i < list.count; ++i) {
      const bool better = totals[i] < best;
      best = better ? totals[i] : best;
      choice = better ? list.moves[i] : choice;
    }
    return choice;
  };
  // A move taken sets the counter of its direction: a stay counts on, any other move
  // starts again; where no move is possible the pixel stays and counts on.
  auto take = [](const CDPPick& from, const int(*steps)[2], int choice, uint8_t fromCounter,
                 CDPPick& to, uint8_t& toCounter) {
    if (choice >= 0) {
      to.x = static_cast<int16_t>(from.x + steps[choice][0]);
      to.y = static_cast<int16_t>(from.y + steps[choice][1]);
      toCounter = choice == kStay ? nextCounter(fromCounter) : 0;
    } else {
      to.x = from.x;
      to.y = from.y;
      toCounter = nextCounter(fromCounter);
    }
  };

  CDPPick& pick = m_pickTable[r * width + c];
  Candidates list;
  // Along the bottom row and the last column only one successor exists.
  if (r == height - 1 || c == width - 1) {
    const bool bottom = r == height - 1;
    const CDPPick& from =
        bottom ? m_pickTable[r * width + c + 1] : m_pickTable[(r + 1) * width + c];
    const int(*steps)[2] = bottom ? HORIZONTAL_STEPS : VERTICAL_STEPS;
    const uint8_t counter = bottom ? from.x0 : from.y0;
    for (int k = 0; k < kStepCount; ++k) {
      if (stayAllowed(k, counter)) {
        list.add(from.x + steps[k][0], from.y + steps[k][1], k, inputWidth, inputHeight);
      }
    }
    take(from, steps, choose(list), counter, pick, bottom ? pick.x0 : pick.y0);
    return;
  }
  // Inside: a position must be reachable from both successors.
  const CDPPick& S = m_pickTable[r * width + c + 1];
  const CDPPick& T = m_pickTable[(r + 1) * width + c];
  const long dx = T.x - S.x - kMeetingFirstDx;
  const long dy = T.y - S.y - kMeetingFirstDy;
  if (dx >= 0 && dx < kMeetingSide && dy >= 0 && dy < kMeetingSide) {
    const MeetingMoves& moves = kMeetingTable.at[dy][dx];
    for (int i = 0; i < moves.count; ++i) {
      const int l = moves.vertical[i];
      const int k = moves.horizontal[i];
      if (stayAllowed(l, T.y0) && stayAllowed(k, S.x0)) {
        list.add(T.x + VERTICAL_STEPS[l][0], T.y + VERTICAL_STEPS[l][1], k, inputWidth,
                 inputHeight);
      }
    }
  }
  take(S, HORIZONTAL_STEPS, choose(list), S.x0, pick, pick.x0);
}

bool CDP::_PickUp(int endX, int endY) {
  const long width = static_cast<long>(m_referenceWidth);
  const long height = static_cast<long>(m_referenceHeight);
  const long inputWidth = static_cast<long>(m_inputWidth);

  CDPPick& last = m_pickTable[(height - 1) * width + width - 1];
  last.x = static_cast<int16_t>(endX);
  last.y = static_cast<int16_t>(endY);

  // The pixels of an anti-diagonal depend on the diagonal below and right of it alone. The
  // threads take bands of rows, each walking the diagonals down from the last. Of the band
  // below, a band needs only the top row: it goes on to a diagonal once the band below has
  // traced its top-row pixel of the diagonal before, which that band traces first. The
  // cost maps lie in memory far from the caches, so a band first asks for the lines its
  // pixels of a diagonal read.
  const long lastDiagonal = width + height - 3;
  const int threads =
      static_cast<int>(std::max<size_t>(1, std::min<size_t>(m_threadCount, m_referenceHeight / 2)));
  // Per band: the last diagonal whose top-row pixel, if it has one, is traced.
  std::unique_ptr<std::atomic<long>[]> topRowDone(new std::atomic<long>[threads]);
  for (int t = 0; t < threads; ++t) topRowDone[t].store(lastDiagonal + 1);
  auto traceBand = [&](int band) {
    const long rBegin = band * height / threads;
    const long rEnd = (band + 1) * height / threads;
    for (long d = lastDiagonal; d >= 0; --d) {
      if (band + 1 < threads) {
        spinUntil([&] { return topRowDone[band + 1].load(std::memory_order_acquire) <= d + 1; });
      }
      const long rFirst = std::max({rBegin, 0L, d - (width - 1)});
      const long rLast = std::min({rEnd - 1, d, height - 1});
      for (long r = rFirst; r <= rLast; ++r) {
        const long c = d - r;
        const CDPPick& successor =
            r == height - 1 ? m_pickTable[r * width + c + 1] : m_pickTable[(r + 1) * width + c];
        m_layout->PrefetchTotals(static_cast<int>(r), static_cast<int>(c), successor.x,
                                 successor.y);
      }
      if (rFirst != rBegin || rFirst > rLast) topRowDone[band].store(d, std::memory_order_release);
      for (long r = rFirst; r <= rLast; ++r) {
        TracePixel(r, d - r);
        if (r == rBegin) topRowDone[band].store(d, std::memory_order_release);
      }
    }
  };
  m_workers->run(threads, traceBand);

  // Overlap with earlier accepted traces, then the mark of this one.
  int overlap = 0;
  for (long r = 0; r < height; ++r) {
    for (long c = 0; c < width; ++c) {
      if (IsBackground(static_cast<int>(r), static_cast<int>(c))) continue;
      const CDPPick& pick = m_pickTable[r * width + c];
      if (m_usedMask[pick.y * inputWidth + pick.x] && ++overlap > kOverlapLimit) return false;
    }
  }
  for (long r = 0; r < height; ++r) {
    for (long c = 0; c < width; ++c) {
      if (IsBackground(static_cast<int>(r), static_cast<int>(c))) continue;
      const CDPPick& pick = m_pickTable[r * width + c];
      m_usedMask[pick.y * inputWidth + pick.x] = 1;
    }
  }
  return true;
}

}  // namespace matcher
