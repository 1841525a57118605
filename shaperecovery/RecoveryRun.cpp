/*
 * Takes the reference image and stored match results of one run through assembly into trajectories
 * of three views, factorization into a shape, trajectory files and a mesh. The steps share the
 * trajectory data and the count set by assemble, so assemble has to succeed first, and reconstruct
 * has to fill the coordinates before files or a mesh are made from them.
 */
#include "shaperecovery/RecoveryRun.h"

#include <cmath>

#include "common/Console.h"
#include "common/Contracts.h"
#include "shaperecovery/TrajectoryFiles.h"

namespace recovery {

std::string objFileName(int16_t fileNumber) {
  return contracts::kObjPrefix + fileNumberText(fileNumber) + contracts::kObjExtension;
}

RecoveryRun::RecoveryRun()
    : m_data(3),
      m_gridImage(TrajectoryAssembly::kReferenceHeight, TrajectoryAssembly::kReferenceWidth,
                  CV_8UC3) {}

bool RecoveryRun::assemble(const cv::Mat& reference, TrajectoryAssembly& inputs,
                           OBJ_MESH::Mesh& mesh) {
  if (!inputs.assembleMatchedView(reference, TrajectoryAssembly::kLeftView, m_data)) return false;
  if (!inputs.assembleReferenceView(reference, m_data)) return false;
  // If the right view fails after this, the mesh keeps the new texture.
  mesh.setTexture(reference);
  if (!inputs.assembleMatchedView(reference, TrajectoryAssembly::kRightView, m_data)) return false;
  // The count is taken only once all three views are in; a failed assembly leaves the previous
  // count.
  m_count = inputs.trajectoryCount();
  return true;
}

bool RecoveryRun::reconstruct(DepthSign sign) {
  if (m_count < kMinimumTrajectories) {
    common::writeLine(common::format(
        "ERROR: %d object pixels are too few for the factorization (at least %d are needed)",
        m_count, kMinimumTrajectories));
    return false;
  }
  m_controller.factorize(Orthographic(), m_data.measurement());
  // A flat patch that moves alike in each view has rank 2: its x and y vary, but nothing tells its
  // depth.
  if (m_controller.model().dataRank() < 3) {
    common::writeLine(common::format(
        "ERROR: The trajectories span only %d dimensions; the shape cannot be recovered",
        m_controller.model().dataRank()));
    return false;
  }
  // The mirroring has to come before the loop below, which fills the coordinates of the views from
  // the controller.
  if (sign == DepthSign::kCameraOrder && !turnsLeftToRight(m_controller.model())) {
    m_controller.mirrorDepth();
    common::writeLine(
        "Depth sign: the shape was mirrored in depth, so that its left view turns as a left "
        "camera does");
  }
  for (int view = 0; view < 3; ++view) {
    if (!m_controller.reconstructView(m_data, view)) return false;
  }
  if (!shapeIsFinite()) {
    common::writeLine("ERROR: The factorization found no finite shape for these trajectories");
    return false;
  }
  return true;
}

bool RecoveryRun::shapeIsFinite() const {
  for (int view = 0; view < 3; ++view) {
    const IJMNXYZ* records = m_data.buffer(view);
    for (int k = 0; k < m_count; ++k) {
      if (!std::isfinite(records[k].x) || !std::isfinite(records[k].y) ||
          !std::isfinite(records[k].z)) {
        return false;
      }
    }
  }
  return true;
}

std::array<std::string, 3> RecoveryRun::writeTrajectoryFiles(const std::string& directory,
                                                             int16_t fileNumber) const {
  // The qualifier is needed because this method has the same name as the free function and would
  // hide it.
  return recovery::writeTrajectoryFiles(directory, fileNumber, m_data, m_count);
}

bool RecoveryRun::buildMesh(OBJ_MESH::Mesh& mesh) {
  m_formatter.setImageSize(m_gridImage, m_gridImage);
  m_formatter.buildGrid(m_data, TrajectoryAssembly::kReferenceView, m_count);
  mesh.reset();
  return m_formatter.createMesh(mesh);
}

}  // namespace recovery
