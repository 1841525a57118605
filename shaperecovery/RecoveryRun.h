// The work of one run, from the collected reference image and match results to the
// trajectory files and the mesh; the component adds the ports and the timing line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "shaperecovery/CDPObjFormatter.h"
#include "shaperecovery/DepthSign.h"
#include "shaperecovery/Factorization.h"
#include "objmesh/ObjMesh.h"
#include "shaperecovery/TrajectData.h"
#include "shaperecovery/TrajectoryAssembly.h"

namespace recovery {

// "factorization" + file number + ".obj".
std::string objFileName(int16_t fileNumber);

class RecoveryRun {
 public:
  // Below four trajectories the centred data has rank below three.
  static constexpr int kMinimumTrajectories = 4;

  RecoveryRun();

  // Assembles views 0, 1 and 2; after view 1 the mesh takes a copy of the reference image
  // as its texture.
  bool assemble(const cv::Mat& reference, TrajectoryAssembly& inputs, OBJ_MESH::Mesh& mesh);
  // Factorizes and fills x, y, z of all three views. False, after a line saying why, when
  // there are too few trajectories or the shape is not finite. With the camera order the
  // shape is mirrored, with a line saying so, when its views turn right to left.
  bool reconstruct(DepthSign sign = DepthSign::kAsComputed);
  // The trajectory files; entry v is view v's path or the file creation error.
  std::array<std::string, 3> writeTrajectoryFiles(const std::string& directory,
                                                  int16_t fileNumber) const;
  // Lays view 1 on the 120 x 90 grid and fills the mesh (reset first); false when an
  // append fails, leaving the partial mesh.
  bool buildMesh(OBJ_MESH::Mesh& mesh);

  const TrajectData& trajectories() const { return m_data; }
  int trajectoryCount() const { return m_count; }

 private:
  bool shapeIsFinite() const;

  TrajectData m_data;
  FactorizationController m_controller;
  CDPObjFormatter m_formatter;
  cv::Mat m_gridImage;
  int m_count = 0;
};

}  // namespace recovery
