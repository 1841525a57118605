// Where the band layout keeps a pixel's states and cost map, and what one pixel's
// accumulation is given: shared by the layout and by each of its vector kernels.
//
// The kernels are compiled for different processors in translation units of their own:
// everything here has internal linkage, so that no function compiled for the wider
// vectors is ever shared by the linker with code that runs on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pairmatcher/CDP.h"

namespace matcher {
namespace cdpband {
namespace {

constexpr int kStay = 6;
constexpr float FAR = CDP::FAR;
constexpr int kBandWidth = 2 * CDP::kWindow + 1;  // band columns 0 .. 24
// State columns kept per row: the band and what the successors read around it. The
// X-successor reads columns u - 3 .. u + 2 of this pixel, the Y-successor the same.
constexpr int kStateMarginLeft = 3;
constexpr int kStateColumns = kBandWidth + 5;  // -3 .. 26
// Vectors read the input from 27 columns before the image to 28 past it.
constexpr int kInputPadding = 32;

constexpr int kTotalsPrefetch = 128;  // floats ahead of the row being written
// Behind each pixel's cost map: room for the lanes of an 8-lane vector past the band.
constexpr int kTotalsPadding = 7;

// One half of a stored state, what one successor reads: the score it compares, the cost
// and the carry it takes over, the stay counter. The X-successor reads costX + carryX +
// costY, costX, carryX + costY and stayX; the Y-successor costX + carryY + costY, costY,
// costX + carryY and stayY. The halves live apart: a state's Y-half is read once, right
// below, and only it passes to the next strip.
//
// A half is one block of rows -2 .. H_in, each row the scores, costs and carries of its
// columns and then their stay counters as bytes: every value a vector reads lies at a
// fixed distance from its score, so one pointer and one index reach them all. A row's
// vectors start at fixed band columns (column u sits at float u + 3 of a state row).
constexpr int kPlaneFloats = 32;  // columns -3 .. 28 of one quantity
constexpr int kCostPlane = kPlaneFloats;
constexpr int kCarryPlane = 2 * kPlaneFloats;
constexpr int kStayPlane = 3 * kPlaneFloats;  // the bytes start here
// A row is whole 64-byte lines (the counters' 32 bytes are followed by 32 unused ones), and
// so is the padding: every vector's stores, and its reads of the cell straight across in
// the predecessor, never cross a line, which costs a read or write twice.
constexpr int kRowFloats = 3 * kPlaneFloats + kPlaneFloats / 2;
// Lanes beyond the band read up to three floats before a half's first row. The padding's
// front holds the rows the half's last writer had in the image (the others are all
// unreachable).
constexpr int kSlotPadding = 16;
static_assert(kRowFloats % 16 == 0 && kSlotPadding % 16 == 0,
              "the vectors of every row start on a 64-byte line");

constexpr int kDistanceRowFloats = kPlaneFloats;  // placed as a state row's columns

inline size_t slotFloats(size_t inputHeight) {
  return kSlotPadding + (inputHeight + 3) * kRowFloats;
}

inline long smaller(long a, long b) { return a < b ? a : b; }
inline long larger(long a, long b) { return a < b ? b : a; }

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
  return {static_cast<int>(larger(0, -start)),
          static_cast<int>(smaller(kBandWidth - 1, inputWidth - 1 - start))};
}

inline long pixelOrigin(long r, long c) { return 2 * r + c - 18; }

inline long floorDivide(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr long kFirstOrigin = -18;  // of pixel (0, 0)

// The vectors of `lanes` lanes holding in-image columns of a row, one bit each; vector i
// starts at band column 8i - 3 (8 lanes) or 16i - 3 (16 lanes).
inline unsigned gridVectors(const BandRow& row, int lanes) {
  unsigned vectors = 0;
  for (int i = 0; i < kPlaneFloats / lanes; ++i) {
    const int start = lanes * i - kStateMarginLeft;
    if (start + lanes > row.first && start <= row.last) vectors |= 1u << i;
  }
  return vectors;
}

}  // namespace
}  // namespace cdpband

// One reference pixel's accumulation, as the layout hands it to a vector kernel.
struct CDPBandPixel {
  long origin;  // 2r + c - 18
  long inputWidth;
  long inputHeight;
  const float* xSlot;  // the X-predecessor's X-half (or the boundary's)
  const float* ySlot;  // the Y-predecessor's Y-half (or the boundary's)
  float* xState;       // this pixel's halves
  float* yState;
  float* totals;                    // the pixel's cost map, its rows one after the other
  const float* inputBlue;           // the input planes at image column 0 of row 0
  size_t inputRowStride;            // floats per plane row
  size_t inputPlane;                // floats per plane
  const float* backgroundDistances; // the rows of a background pixel, or null
  float* distances;                 // room for the rows of a pixel's local distances
  float referenceColor[3];          // blue, green, red
  int forwardStayLimit;
};

// The kernels, one per vector width; the 16-lane one only on processors with AVX-512 (F,
// BW, DQ and VL).
void accumulateBandPixel8(const CDPBandPixel& pixel);
void accumulateBandPixel16(const CDPBandPixel& pixel);

}  // namespace matcher
