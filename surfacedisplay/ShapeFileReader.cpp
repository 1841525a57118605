#include "ShapeFileReader.h"

#include <cstdio>
#include <fstream>

namespace display {

bool readShapeFile(const std::string& path, common::SurfaceGrid& grid) {
  std::ifstream file(path);
  if (!file || !grid.allocated()) return false;

  // Lines are taken whole whatever their length, so an overlong line can neither stall
  // the reader nor be split into pieces that look like data lines.
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const char kind = line[0];
    if (kind != 'd' && kind != 'u' && kind != 'v') continue;

    int row = 0;
    int col = 0;
    float value = 0.0f;
    const char* fields = line.size() >= 2 ? line.c_str() + 2 : "";
    if (std::sscanf(fields, "%d %d %f", &row, &col, &value) < 3) return false;
    if (row < 0 || row >= common::SurfaceGrid::kRows || col < 0 ||
        col >= common::SurfaceGrid::kCols)
      continue;

    if (kind == 'd') {
      grid.point(row, col).z = value;
    } else if (kind == 'u') {
      grid.texCoord(row, col).u = value;
    } else {
      grid.texCoord(row, col).v = value;
    }
  }
  return !file.bad();
}

}  // namespace display
