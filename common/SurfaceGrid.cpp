/*
 * Holds the surface's points and texture coordinates in two equally long arrays that are obtained,
 * reset and given up together.
 */
#include "SurfaceGrid.h"

#include <new>

namespace common {

bool SurfaceGrid::allocate(uint32_t rows, uint32_t cols) {
  try {
    m_points.assign(static_cast<size_t>(rows) * cols, SurfacePoint{});
    m_texCoords.assign(static_cast<size_t>(rows) * cols, SurfaceTexCoord{});
  } catch (const std::bad_alloc&) {
    // The first array may already be filled when the second fails, and allocated() looks at the
    // points alone.
    release();
    return false;
  }
  m_rows = rows;
  m_cols = cols;
  setFlat();
  return true;
}

void SurfaceGrid::release() {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<SurfacePoint>().swap(m_points);
  std::vector<SurfaceTexCoord>().swap(m_texCoords);
  m_rows = 0;
  m_cols = 0;
}

void SurfaceGrid::setFlat() {
  // The reciprocals are taken first, in single precision: the shape files carry these values.
  const float uStep = 1.0f / static_cast<float>(m_cols - 1);
  const float vStep = 1.0f / static_cast<float>(m_rows - 1);
  for (uint32_t i = 0; i < m_rows; ++i) {
    for (uint32_t j = 0; j < m_cols; ++j) {
      point(i, j) = {static_cast<float>(j), static_cast<float>(i), 0.0f};
      texCoord(i, j) = {static_cast<float>(j) * uStep, static_cast<float>(i) * vStep};
    }
  }
}

}  // namespace common
