#include "SurfaceGrid.h"

#include <cmath>
#include <new>

#include "common/Console.h"
#include "common/Contracts.h"

namespace surface {

std::unique_ptr<SurfaceGrid> initialiseGrid(uint32_t rows, uint32_t cols) {
  // The nothrow form returns null instead of throwing, so both kinds of allocation failure end in
  // the same message and null result.
  std::unique_ptr<SurfaceGrid> grid(new (std::nothrow) SurfaceGrid);
  if (!grid || !grid->allocate(rows, cols)) {
    common::writeLine("ERROR: Memory allocation error");
    return nullptr;
  }
  return grid;
}

namespace {

// The grid cell a texture coordinate falls in along one axis, or -1 outside the grid.
// The test is made on the product, so a slightly negative coordinate is outside too.
int cellIndex(float coordinate, uint32_t cells) {
  const float position = static_cast<float>(cells) * coordinate;
  // Written as a negation so that NaN, for which both comparisons are false, also counts as
  // outside. With 54 cells, 0.999 gives 53.9 and cell 53, while 1.0 gives 54 and is rejected.
  if (!(position >= 0.0f && position < static_cast<float>(cells))) return -1;
  return static_cast<int>(position);
}

}  // namespace

bool createDepths(SurfaceGrid& grid, const ReceivedMesh& mesh, float scale) {
  // Checked before the grid is touched, so a refused mesh leaves the earlier surface intact.
  if (mesh.vertices.size() != mesh.texCoords.size()) {
    common::writeLine("ERROR: Z coordinate creation failed");
    return false;
  }
  for (uint32_t i = 0; i < grid.rows(); ++i) {
    for (uint32_t j = 0; j < grid.cols(); ++j) grid.point(i, j).z = 0.0f;
  }
  for (size_t k = 0; k < mesh.texCoords.size(); ++k) {
    const int row = cellIndex(mesh.texCoords[k].v, grid.rows());
    const int col = cellIndex(mesh.texCoords[k].u, grid.cols());
    if (row < 0 || col < 0) continue;
    // When several vertices share a cell, the last one in mesh order stays.
    grid.point(row, col).z = mesh.vertices[k].z;
  }

  float hi = mesh.depthMax;
  float lo = mesh.depthMin;
  // Only the range is shifted, not the depths: from -2 to 3 it is 5, and a z of 1 becomes 1 / 5 *
  // 50 = 10.
  if (mesh.depthMin < 0.0f) {
    hi = std::fabs(mesh.depthMin) + mesh.depthMax;
    lo = 0.0f;
  }
  const float range = hi - lo;
  for (uint32_t i = 0; i < grid.rows(); ++i) {
    for (uint32_t j = 0; j < grid.cols(); ++j) {
      float& z = grid.point(i, j).z;
      // A mesh without depth range has no relief to scale: the surface stays flat.
      z = range == 0.0f ? 0.0f : z / range * scale;
    }
  }
  smoothDepths(grid);
  return true;
}

void smoothDepths(SurfaceGrid& grid) {
  const uint32_t rows = grid.rows();
  const uint32_t cols = grid.cols();
  auto z = [&grid](uint32_t i, uint32_t j) -> float& { return grid.point(i, j).z; };
  auto zd = [&grid](uint32_t i, uint32_t j) { return static_cast<double>(grid.point(i, j).z); };
  constexpr double kCorner = contracts::kKernelCorner;
  constexpr double kEdge = contracts::kKernelEdge;
  constexpr double kCentre = contracts::kKernelCentre;

  if (rows > 2 && cols > 2) {
    for (uint32_t i = 1; i + 1 < rows; ++i) {
      for (uint32_t j = 1; j + 1 < cols; ++j) {
        // Term by term from the row below up: this order of the sums makes the surface's bits.
        const double sum = kCorner * zd(i + 1, j - 1) + kEdge * zd(i + 1, j) +
                           kCorner * zd(i + 1, j + 1) + kEdge * zd(i, j - 1) + kCentre * zd(i, j) +
                           kEdge * zd(i, j + 1) + kCorner * zd(i - 1, j - 1) +
                           kEdge * zd(i - 1, j) + kCorner * zd(i - 1, j + 1);
        z(i, j) = static_cast<float>(sum);
      }
    }
  }
  if (rows >= 2) {
    for (uint32_t j = 0; j < cols; ++j) {
      z(rows - 1, j) = contracts::blendBorder(zd(rows - 2, j), zd(rows - 1, j));
      z(0, j) = contracts::blendBorder(zd(1, j), zd(0, j));
    }
  }
  if (cols >= 2) {
    for (uint32_t i = 0; i < rows; ++i) {
      z(i, 0) = contracts::blendBorder(zd(i, 1), zd(i, 0));
      z(i, cols - 1) = contracts::blendBorder(zd(i, cols - 2), zd(i, cols - 1));
    }
  }
}

}  // namespace surface
