/*
 * Gains and drops the points and texture coordinates together, since allocated() looks at the
 * points alone.
 */
#include "SurfaceGrid.h"

#include <new>

bool SurfaceGrid::allocate() {
  try {
    points_.assign(static_cast<size_t>(kRows) * kCols, SurfacePoint{});
    texCoords_.assign(static_cast<size_t>(kRows) * kCols, TextureCoord{});
  } catch (const std::bad_alloc&) {
    // The points may already be held when the coordinates fail; dropping both keeps allocated()
    // false.
    release();
    return false;
  }
  setFlat();
  return true;
}

void SurfaceGrid::release() {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<SurfacePoint>().swap(points_);
  std::vector<TextureCoord>().swap(texCoords_);
}

void SurfaceGrid::setFlat() {
  if (!allocated()) return;
  // The reciprocal is formed first, in float, as the writer of the shape files does.
  const float uStep = 1.0f / static_cast<float>(kCols - 1);
  // 54 rows have 53 gaps, so row 53 lands on v = 1, within float rounding.
  const float vStep = 1.0f / static_cast<float>(kRows - 1);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) {
      point(i, j) = SurfacePoint{static_cast<float>(j), static_cast<float>(i), 0.0f};
      texCoord(i, j) = TextureCoord{static_cast<float>(j) * uStep, static_cast<float>(i) * vStep};
    }
  }
}
