#include "shaperecovery/DepthSign.h"

namespace recovery {

DepthSign depthSignNamed(const std::string& name) {
  return name == "camera_order" ? DepthSign::kCameraOrder : DepthSign::kAsComputed;
}

double verticalTurn(const Orthographic& model, int from, int to) {
  // X_to = R_to R_fromᵀ X_from; the antisymmetric part of that rotation about the y axis.
  // A camera further right looks towards the left: its viewing axis, row 2 of the relative
  // rotation, points to negative x in the frame of `from`.
  const MatrixMN relative = model.frameRotation(to) * model.frameRotation(from).transposed();
  return relative.row(0)[2] - relative.row(2)[0];
}

bool turnsLeftToRight(const Orthographic& model) {
  return verticalTurn(model, 0, 1) + verticalTurn(model, 1, 2) > 0.0;
}

}  // namespace recovery
