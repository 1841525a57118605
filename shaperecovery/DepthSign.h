// Orthographic factorization cannot tell a shape from its mirror image in depth: both
// explain the measurements, the mirror with the views turning the other way. The order of
// the cameras tells them apart: view 0 is the left camera, view 1 the centre and view 2 the
// right, each turned towards the object from its place in the row.
#pragma once

#include <string>

#include "shaperecovery/Factorization.h"

namespace recovery {

// How the factorization's reflection is chosen.
enum class DepthSign {
  kAsComputed,   // as the decomposition gives it
  kCameraOrder,  // so that the views turn as cameras placed left to right do
};

// The choice the parameter depth_sign names: "camera_order", else (also for a value no
// choice has) "as_computed".
DepthSign depthSignNamed(const std::string& name);

// Turn about the vertical image axis from view `from` to view `to` of a factorized model:
// twice the sine of the angle, positive when view `to` looks at the object from further
// right than view `from`.
double verticalTurn(const Orthographic& model, int from, int to);

// True when views 0, 1 and 2 of the model turn, taken together, the way cameras placed
// from left to right do.
bool turnsLeftToRight(const Orthographic& model);

}  // namespace recovery
