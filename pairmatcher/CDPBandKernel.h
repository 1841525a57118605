// One reference pixel's accumulation on the band layout, written once for any vector
// width: V names the vector type and its operations (8 lanes of AVX2 or 16 of AVX-512).
// Every lane computes the recurrence of CDP.h for one band column, with the same single-
// precision operations in the same order whatever the width, so both widths give the
// same floats. Included by each kernel's own translation unit only.
#pragma once

#include <type_traits>
#include <utility>

#include "pairmatcher/CDPBandGeometry.h"

namespace matcher::cdpband {
namespace {

template <class V>
struct MoveScan {
  typename V::Float best, cost, carry;
};

// One pass of the recurrence for a vector of positions: the best of six moves (strictly
// less, earlier index on a tie), then the stay while the predecessor's counter is below
// the limit and strictly better. Yields the predecessor's cost and carry at the choice.
//
// The six moves are scanned as two groups of three, each keeping its earlier move on a
// tie; the later group's best replaces the earlier's only when strictly less, which is
// the first move holding the least score, as one scan over all six finds. The later group
// of a position is the earlier group of a neighbour: for the X-pass the position one
// column to the left, for the Y-pass the position one row up and two columns to the left.
template <class V>
struct PassChoice {
  typename V::Mask chosen;  // lanes with a choice
  typename V::Float cost;
  typename V::Float carry;
  typename V::Int stay;
};

// The first least score of moves firstMove .. firstMove + 2 and its cost and carry.
template <class V>
inline __attribute__((always_inline)) MoveScan<V> scanMoves(const float* slot,
                                                            const StepOffsets& offsets, long cell,
                                                            int firstMove) {
  const float* at = slot + cell + offsets.cells[firstMove];
  MoveScan<V> scan{V::loadOnce(at), V::load(at + kCostPlane), V::load(at + kCarryPlane)};
  for (int k = firstMove + 1; k < firstMove + 3; ++k) {
    at = slot + cell + offsets.cells[k];
    const typename V::Float candidate = V::loadOnce(at);
    const typename V::Mask better = V::less(candidate, scan.best);
    scan.best = V::min(candidate, scan.best);
    scan.cost = V::selectLoad(scan.cost, at + kCostPlane, better);
    scan.carry = V::selectLoad(scan.carry, at + kCarryPlane, better);
  }
  return scan;
}

// The first least score of three moves given as vectors, in the order of the moves: the
// same operations as scanMoves.
template <class V>
inline __attribute__((always_inline)) MoveScan<V> scanGiven(const MoveScan<V>& first,
                                                            const MoveScan<V>& second,
                                                            const MoveScan<V>& third) {
  MoveScan<V> scan = first;
  for (const MoveScan<V>* candidate : {&second, &third}) {
    const typename V::Mask better = V::less(candidate->best, scan.best);
    scan.best = V::min(candidate->best, scan.best);
    scan.cost = V::select(scan.cost, candidate->cost, better);
    scan.carry = V::select(scan.carry, candidate->carry, better);
  }
  return scan;
}

// Every lane moved up by one, lane 0 taking the last lane of the vector before.
template <class V>
inline __attribute__((always_inline)) MoveScan<V> shiftedIn(const MoveScan<V>& scan,
                                                            const MoveScan<V>& before) {
  return {V::shiftIn(scan.best, before.best), V::shiftIn(scan.cost, before.cost),
          V::shiftIn(scan.carry, before.carry)};
}

template <class V>
inline __attribute__((always_inline)) MoveScan<V> shiftedOut(const MoveScan<V>& scan,
                                                             const MoveScan<V>& after) {
  return {V::shiftOut(scan.best, after.best), V::shiftOut(scan.cost, after.cost),
          V::shiftOut(scan.carry, after.carry)};
}

// The earlier Y-moves read the row above in the predecessor: straight up, one column left
// and one right. The vectors straight up start on a line; where moving lanes is cheap
// (V::kLaneMovesCheap: one instruction), the other two are made of them, so that no read
// of theirs crosses a line.
static_assert(kYPredecessorOffsets.cells[0] % 16 == 0 &&
                  kYPredecessorOffsets.cells[1] == kYPredecessorOffsets.cells[0] - 1 &&
                  kYPredecessorOffsets.cells[2] == kYPredecessorOffsets.cells[0] + 1,
              "the earlier Y-moves are the cells above, left of them and right of them");

template <class V>
inline __attribute__((always_inline)) PassChoice<V> finishPass(
    const MoveScan<V>& early, const MoveScan<V>& late, const float* slot,
    const StepOffsets& offsets, long cell, long stayCell, typename V::Int stayLimit) {
  const typename V::Float far = V::set1(FAR);
  const typename V::Mask lateBetter = V::less(late.best, early.best);
  // Scores at FAR or above are no choice: the search starts at FAR.
  const typename V::Float best = V::min(V::min(late.best, early.best), far);
  const typename V::Float bestCost = V::select(early.cost, late.cost, lateBetter);
  const typename V::Float bestCarry = V::select(early.carry, late.carry, lateBetter);
  const float* at = slot + cell + offsets.cells[kStay];
  const typename V::Int counters =
      V::loadCounters(reinterpret_cast<const uint8_t*>(slot) + stayCell + offsets.stays[kStay]);
  const typename V::Float stayScore = V::loadOnce(at);
  const typename V::Mask stays =
      V::maskAnd(V::countersBelow(counters, stayLimit), V::greater(best, stayScore));
  PassChoice<V> choice;
  choice.cost = V::selectLoad(bestCost, at + kCostPlane, stays);
  choice.carry = V::selectLoad(bestCarry, at + kCarryPlane, stays);
  choice.stay = V::countOn(counters, stays);
  // A stay is always a choice: its score is below the best move's, which is at most FAR.
  choice.chosen = V::maskOr(V::less(best, far), stays);
  return choice;
}

// f(std::integral_constant<int, i>()) for i = 0 .. N - 1, written out.
template <class F, int... I>
inline __attribute__((always_inline)) void unrolled(F&& f, std::integer_sequence<int, I...>) {
  (f(std::integral_constant<int, I>()), ...);
}

template <class V>
constexpr int gridStart(int vector) {
  return V::kLanes * vector - kStateMarginLeft;
}

template <class V>
void accumulatePixel(const CDPBandPixel& pixel) {
  using Float = typename V::Float;
  constexpr int kLanes = V::kLanes;
  constexpr int kVectors = kPlaneFloats / kLanes;
  using Vectors = std::make_integer_sequence<int, kVectors>;
  const long origin = pixel.origin;
  const long inputWidth = pixel.inputWidth;
  const long inputHeight = pixel.inputHeight;
  const typename V::Int stayLimit = V::set1i(pixel.forwardStayLimit);
  const Float far = V::set1(FAR);
  float* totals = pixel.totals;

  // The rows with in-image columns: x = origin - 2y + u lies in the image for some u in
  // [0, 24]. The other rows stay unreachable.
  const long firstBandRow = larger(0, floorDivide(origin - (inputWidth - 1) + 1, 2));
  const long lastBandRow = smaller(inputHeight - 1, floorDivide(origin + kBandWidth - 1, 2));
  float* const states[2] = {pixel.xState, pixel.yState};
  for (float* state : states) {
    WrittenRows& written = writtenRows(state);
    for (long y = written.first; y <= written.last; ++y) {
      if (y >= firstBandRow && y <= lastBandRow) continue;
      for (int i = 0; i < kVectors; ++i) V::storeGrid(state + cellIndex(y, gridStart<V>(i)), far);
    }
    written = {static_cast<int32_t>(firstBandRow), static_cast<int32_t>(lastBandRow)};
  }

  // The local distances first: their square roots and divisions are long, and
  // independent of each other they overlap (each vector written out, its columns
  // constants). A background pixel costs the same at every position: its rows are the
  // constant ones.
  const float* distanceRows = pixel.backgroundDistances;
  if (!distanceRows) {
    distanceRows = pixel.distances;
    for (long y = firstBandRow; y <= lastBandRow; ++y) {
      const unsigned vectors = gridVectors(bandRow(origin, y, inputWidth), kLanes);
      const float* blue = pixel.inputBlue + y * pixel.inputRowStride + origin - 2 * y;
      const float* green = blue + pixel.inputPlane;
      const float* red = green + pixel.inputPlane;
      float* const row = pixel.distances + y * kDistanceRowFloats + kStateMarginLeft;
      unrolled(
          [&](auto index) __attribute__((always_inline)) {
            constexpr int u0 = gridStart<V>(decltype(index)::value);
            if (vectors & (1u << decltype(index)::value)) {
              V::storeGrid(row + u0, V::localDistances(blue + u0, green + u0, red + u0,
                                                       pixel.referenceColor));
            }
          },
          Vectors());
    }
  }

  // The Y-pass's later moves of a row are the earlier moves of the row above, two columns
  // to the left: each row leaves its earlier Y-moves here for the next.
  constexpr int kScanPadding = kLanes;  // the first vector reads two lanes before the row
  constexpr int kScanFloats = kScanPadding + kPlaneFloats;
  alignas(64) float yScans[2][3][kScanFloats];
  for (auto& rowScans : yScans) {
    for (float* scan : rowScans) {
      for (int i = 0; i < kScanPadding; ++i) scan[i] = FAR;
    }
  }
  unsigned vectorsAbove = 0;  // grid vectors of the row above, whose Y-moves are kept

  for (long y = firstBandRow; y <= lastBandRow; ++y) {
    const BandRow row = bandRow(origin, y, inputWidth);
    const unsigned vectors = gridVectors(row, kLanes);
    // Vectors rewrite every score they cover, unreachable outside the image; the others
    // of the row may hold an earlier pixel's scores.
    for (int i = 0; i < kVectors; ++i) {
      if (vectors & (1u << i)) continue;
      const long cell = cellIndex(y, gridStart<V>(i));
      V::storeGrid(pixel.xState + cell, far);
      V::storeGrid(pixel.yState + cell, far);
    }
    // The cost maps are far larger than the caches: ask for the lines a few rows ahead.
    __builtin_prefetch(totals + kTotalsPrefetch, 1, 0);
    __builtin_prefetch(totals + kTotalsPrefetch + 16, 1, 0);
    // Every value of a vector lies at a fixed distance from the start of its row.
    const long rowStart = cellIndex(y, -kStateMarginLeft);
    const float* const xRow = pixel.xSlot + rowStart;
    const float* const yRow = pixel.ySlot + rowStart;
    float* const xStateRow = pixel.xState + rowStart;
    float* const yStateRow = pixel.yState + rowStart;
    const float* const distanceRow = distanceRows + y * kDistanceRowFloats;
    float(*const scansHere)[kScanFloats] = yScans[y & 1];
    float(*const scansAbove)[kScanFloats] = yScans[(y - 1) & 1];
    MoveScan<V> xEarlyBefore{};  // the vector before's earlier X-moves
    // The predecessor's cells straight up of every vector of the row, whether computed or
    // not (those of vectors left out hold what scanMoves would read there as well).
    MoveScan<V> yUp[kVectors];
    if constexpr (V::kLaneMovesCheap) unrolled(
        [&](auto index) __attribute__((always_inline)) {
          constexpr long at = gridStart<V>(decltype(index)::value) + kStateMarginLeft +
                              kYPredecessorOffsets.cells[0];
          yUp[decltype(index)::value] = {V::loadOnce(yRow + at), V::load(yRow + at + kCostPlane),
                                         V::load(yRow + at + kCarryPlane)};
        },
        Vectors());

    // One grid vector. A row wholly in the image needs no lane mask but at its two ends.
    // The later X-moves come from the vector before when it was computed; the later
    // Y-moves from the row above when it computed the columns they need.
    auto vectorAt = [&](auto index, auto wholeRow) __attribute__((always_inline)) {
      constexpr int i = decltype(index)::value;
      constexpr bool kWholeRow = decltype(wholeRow)::value;
      constexpr int u0 = gridStart<V>(i);
      constexpr long cell = u0 + kStateMarginLeft;
      constexpr long stayCell = kStayPlane * long(sizeof(float)) + cell;
      // In a whole row the bounds are constants, and so is the mask.
      const typename V::Mask inImage = kWholeRow ? V::columnMask(u0, 0, kBandWidth - 1)
                                                 : V::columnMask(u0, row.first, row.last);
      constexpr bool masked = !kWholeRow || i == 0 || i == kVectors - 1;

      const Float distance = V::load(distanceRow + cell);

      const MoveScan<V> xEarly = scanMoves<V>(xRow, kXPredecessorOffsets, cell, 0);
      // Lane 0 of the first vector lies before the band: any later moves serve it.
      MoveScan<V> xLate;
      if (i == 0) {
        xLate = shiftedIn(xEarly, xEarly);
      } else if (vectors & (1u << (i > 0 ? i - 1 : 0))) {
        xLate = shiftedIn(xEarly, xEarlyBefore);
      } else {
        xLate = scanMoves<V>(xRow, kXPredecessorOffsets, cell, 3);
      }
      xEarlyBefore = xEarly;
      const PassChoice<V> horizontal =
          finishPass<V>(xEarly, xLate, xRow, kXPredecessorOffsets, cell, stayCell, stayLimit);
      const Float costX = V::addWhere(far, horizontal.chosen, distance, horizontal.cost);
      const Float carryX = V::select(far, horizontal.carry, horizontal.chosen);

      // Lanes beyond the state row's ends (columns -4 and 29) take any value: they serve
      // columns outside the band, whose scores are stored unreachable.
      MoveScan<V> yEarly;
      if constexpr (V::kLaneMovesCheap) {
        const MoveScan<V>& upBefore = yUp[i > 0 ? i - 1 : 0];
        const MoveScan<V>& upAfter = yUp[i < kVectors - 1 ? i + 1 : i];
        yEarly = scanGiven<V>(yUp[i], shiftedIn(yUp[i], upBefore), shiftedOut(yUp[i], upAfter));
      } else {
        yEarly = scanMoves<V>(yRow, kYPredecessorOffsets, cell, 0);
      }
      constexpr int scanAt = kScanPadding + u0 + kStateMarginLeft;
      V::storeGrid(&scansHere[0][scanAt], yEarly.best);
      V::storeGrid(&scansHere[1][scanAt], yEarly.cost);
      V::storeGrid(&scansHere[2][scanAt], yEarly.carry);
      // The first vector's lanes two columns before the row's start lie before the band.
      constexpr unsigned needed = i == 0 ? 1u : 3u << (i > 0 ? i - 1 : 0);
      const MoveScan<V> yLate =
          (vectorsAbove & needed) == needed
              ? MoveScan<V>{V::load(&scansAbove[0][scanAt - 2]), V::load(&scansAbove[1][scanAt - 2]),
                            V::load(&scansAbove[2][scanAt - 2])}
              : scanMoves<V>(yRow, kYPredecessorOffsets, cell, 3);
      const PassChoice<V> vertical =
          finishPass<V>(yEarly, yLate, yRow, kYPredecessorOffsets, cell, stayCell, stayLimit);
      const Float costY = V::addWhere(far, vertical.chosen, distance, vertical.cost);
      const Float carryY = V::select(far, vertical.carry, vertical.chosen);

      const Float costCarryX = V::add(costX, carryX);
      const Float costXcarryY = V::add(costX, carryY);
      const Float scoreX = V::add(costCarryX, costY);
      const Float scoreY = V::add(costXcarryY, costY);
      if (masked) {
        V::storeGrid(xStateRow + cell, V::select(far, scoreX, inImage));
        V::storeGrid(yStateRow + cell, V::select(far, scoreY, inImage));
      } else {
        V::storeGrid(xStateRow + cell, scoreX);
        V::storeGrid(yStateRow + cell, scoreY);
      }
      V::storeGrid(xStateRow + cell + kCostPlane, costX);
      V::storeGrid(xStateRow + cell + kCarryPlane, V::add(carryX, costY));
      V::storeGrid(yStateRow + cell + kCarryPlane, costXcarryY);
      V::storeGrid(yStateRow + cell + kCostPlane, costY);
      V::storeCounters(reinterpret_cast<uint8_t*>(xStateRow) + stayCell, horizontal.stay);
      V::storeCounters(reinterpret_cast<uint8_t*>(yStateRow) + stayCell, vertical.stay);

      // Only the in-image columns of the row are kept, one after the other.
      V::storeRowCells(totals, V::add(V::add(costCarryX, carryY), costY), u0, row.first,
                       row.last);
    };
    if (row.first == 0 && row.last == kBandWidth - 1) {
      // Written out, so that each vector's columns and masks are constants.
      unrolled([&](auto index)
                   __attribute__((always_inline)) { vectorAt(index, std::true_type()); },
               Vectors());
    } else {
      // Written out as well: each vector's columns are constants.
      unrolled(
          [&](auto index) __attribute__((always_inline)) {
            if (vectors & (1u << decltype(index)::value)) vectorAt(index, std::false_type());
          },
          Vectors());
    }
    vectorsAbove = vectors;
    totals += row.last - row.first + 1;
  }
}

}  // namespace
}  // namespace matcher::cdpband
