// The mesh the test peer sends to SurfaceBuilder, shared with the test that checks the
// surface made from it.
#pragma once

#include <vector>

namespace peermesh {

struct Point {
  float x, y, z, u, v;
};

// Four points around the grid centre and one near the top left corner.
inline const std::vector<Point>& points() {
  static const std::vector<Point> list = {
      {1.0f, 1.0f, 2.0f, 0.5f, 0.5f},   {-1.0f, 1.0f, -1.0f, 0.52f, 0.5f},
      {1.0f, -1.0f, 0.5f, 0.5f, 0.52f}, {-1.0f, -1.0f, 1.5f, 0.52f, 0.52f},
      {0.0f, 0.0f, 3.0f, 0.05f, 0.05f},
  };
  return list;
}
constexpr float kDepthMin = -1.0f;
constexpr float kDepthMax = 3.0f;

}  // namespace peermesh
