// The shape file as SurfaceDisplay reads it, then the walk over the grid's quads that
// draws it (every corner's texture coordinate and point).
#include "FuzzInput.h"
#include "surfacedisplay/ShapeFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static common::SurfaceGrid grid;
  if (!grid.allocated() && !grid.allocate()) return 0;
  grid.setFlat();
  const std::string path = fuzzing::writeWorkFile(
      "3d_shape.ftv", std::string(reinterpret_cast<const char*>(data), size));
  if (!display::readShapeFile(path, grid)) return 0;
  volatile float sum = 0.0f;
  for (int i = 0; i < common::SurfaceGrid::kRows - 1; ++i) {
    for (int j = 0; j < common::SurfaceGrid::kCols - 1; ++j) {
      const int corners[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
      for (const auto& corner : corners) {
        const common::SurfaceTexCoord& t = grid.texCoord(corner[0], corner[1]);
        const common::SurfacePoint& p = grid.point(corner[0], corner[1]);
        sum = sum + t.u + t.v + p.x + p.y + p.z;
      }
    }
  }
  return 0;
}
