// The depth surface of the live chain: rows of points, each with a depth and a texture
// coordinate. SurfaceBuilder makes it from a mesh and writes it into "3d_shape.ftv";
// SurfaceDisplay reads it back from there and draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Contracts.h"

namespace common {

struct SurfacePoint {
  float x;
  float y;
  float z;
};

struct SurfaceTexCoord {
  float u;
  float v;
};

// Row i, column j is element i * cols + j.
class SurfaceGrid {
 public:
  static constexpr int kRows = contracts::kSurfaceRows;
  static constexpr int kCols = contracts::kSurfaceColumns;

  // Obtains the memory for rows x cols points and sets the flat state; false when memory
  // is short (the grid then holds nothing).
  bool allocate(uint32_t rows = kRows, uint32_t cols = kCols);
  void release();
  bool allocated() const { return !m_points.empty(); }

  // Flat state: x = column, y = row, z = 0; u and v run from 0 to 1 across the columns and
  // down the rows, in steps of the single-precision reciprocal of the cells.
  void setFlat();

  uint32_t rows() const { return m_rows; }
  uint32_t cols() const { return m_cols; }
  SurfacePoint& point(uint32_t row, uint32_t col) { return m_points[index(row, col)]; }
  const SurfacePoint& point(uint32_t row, uint32_t col) const { return m_points[index(row, col)]; }
  SurfaceTexCoord& texCoord(uint32_t row, uint32_t col) { return m_texCoords[index(row, col)]; }
  const SurfaceTexCoord& texCoord(uint32_t row, uint32_t col) const {
    return m_texCoords[index(row, col)];
  }

 private:
  size_t index(uint32_t row, uint32_t col) const { return static_cast<size_t>(row) * m_cols + col; }

  uint32_t m_rows = 0;
  uint32_t m_cols = 0;
  std::vector<SurfacePoint> m_points;
  std::vector<SurfaceTexCoord> m_texCoords;
};

}  // namespace common
