// The depth surface SurfaceBuilder makes from a received mesh, and the mesh it is made from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/SurfaceGrid.h"

namespace surface {

using common::SurfaceGrid;
using common::SurfacePoint;
using common::SurfaceTexCoord;

struct MeshVertex {
  float x;
  float y;
  float z;
};

struct MeshTexCoord {
  float u;
  float v;
};

struct MeshFace {
  uint32_t type;
  int32_t element;  // number of vertex indices in use, 0 to 4
  int32_t index[4];
};

// SurfaceBuilder's copy of the last received mesh. Texture coordinate k belongs to
// vertex k.
struct ReceivedMesh {
  std::vector<MeshVertex> vertices;
  std::vector<MeshTexCoord> texCoords;
  std::vector<MeshFace> faces;
  float depthMax = 0.0f;
  float depthMin = 0.0f;
  // Allocation figures and extent of the sender's mesh, kept as received.
  int32_t vertexCapacity = 0;
  int32_t texCoordCapacity = 0;
  int32_t faceCapacity = 0;
  float faceSize = 0.0f;
};

constexpr uint32_t kGridRows = SurfaceGrid::kRows;
constexpr uint32_t kGridCols = SurfaceGrid::kCols;
constexpr float kDepthScale = 50.0f;

// A flat grid (x = column, y = row, z = 0) whose texture coordinates run from 0 to 1
// across the columns and down the rows. Null, after "ERROR: Memory allocation error",
// when the memory cannot be obtained.
std::unique_ptr<SurfaceGrid> initialiseGrid(uint32_t rows, uint32_t cols);

// Lays every vertex of the mesh on the grid cell its texture coordinate falls in, scales
// the depths by the mesh's depth range and smooths them. Fails, after "ERROR: Z
// coordinate creation failed", when the mesh has not one texture coordinate per vertex.
bool createDepths(SurfaceGrid& grid, const ReceivedMesh& mesh, float scale);

// Smooths the depths in place: a 3 x 3 weighted mean over the interior (cells above and
// to the left already hold their smoothed values), then a blend of each border row and
// column with its inner neighbour.
void smoothDepths(SurfaceGrid& grid);

}  // namespace surface
