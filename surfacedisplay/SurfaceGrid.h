// The surface shown by the viewer: 54 rows by 72 columns of points and texture
// coordinates, as SurfaceBuilder writes them into "3d_shape.ftv".
#pragma once

#include <cstddef>
#include <vector>

struct SurfacePoint {
  float x;
  float y;
  float z;
};

struct TextureCoord {
  float u;
  float v;
};

class SurfaceGrid {
 public:
  static constexpr int kRows = 54;
  static constexpr int kCols = 72;

  // Obtains the memory and sets the flat state; false when memory is short.
  bool allocate();
  void release();
  bool allocated() const { return !points_.empty(); }

  // Flat state: x = column, y = row, z = 0; u and v run from 0 to 1 across the grid.
  void setFlat();

  SurfacePoint& point(int row, int col) { return points_[index(row, col)]; }
  const SurfacePoint& point(int row, int col) const { return points_[index(row, col)]; }
  TextureCoord& texCoord(int row, int col) { return texCoords_[index(row, col)]; }
  const TextureCoord& texCoord(int row, int col) const { return texCoords_[index(row, col)]; }

 private:
  static size_t index(int row, int col) { return static_cast<size_t>(row) * kCols + col; }

  std::vector<SurfacePoint> points_;
  std::vector<TextureCoord> texCoords_;
};
