// Between the middleware's shape types and SurfaceBuilder's own data: the received mesh
// in, the finished surface out.
#pragma once

#include "RltObjectIF.hh"
#include "Rlt3DShapeIF.hh"
#include "SurfaceGrid.h"

namespace surface {

// The largest element count a received mesh may give, far above the 10800 points of a
// 120 x 90 reference: a count is only a number, so a few bytes of message could otherwise
// make the program fill gigabytes with zeros.
constexpr int32_t kMaxReceivedElements = 1 << 20;

// Replaces the copy with the received mesh. The counts are the message's element counts;
// elements the sequences lack count as zeros. Faces with more than four or fewer than
// zero corners fit no face record and are left out with a warning line. False, after
// "ERROR: Memory allocation error" and "ERROR: Can't heap memory", when the copy cannot
// be held, which includes a count below zero or above kMaxReceivedElements.
bool copyResultObject(const RltObjectIF::ResultObject& received, ReceivedMesh& copy);

// The grid as the message carries it: rows, cols and one element per point in row order.
void fillResult3DShape(const SurfaceGrid& grid, Rlt3DShapeIF::Result3DShape& shape);

}  // namespace surface
