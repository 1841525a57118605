// A known surface for the viewer's tests: shape files written in the format SurfaceBuilder
// uses, with a texture of four coloured quarters.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace sdtest {

// Depth at a grid point (row, column).
using DepthFunction = std::function<double(int row, int col)>;

// A bump in the middle of the grid, 20 units high.
double centralBump(int row, int col);

// The texture: red top left, green top right, yellow bottom left, white bottom right
// (bytes in blue-green-red order), crossed by thin black lines; 320 x 240 pixels.
cv::Mat quarterTexture();

// Writes "3d_shape.ftv" and "3d_shape.bmp" into dir (which must exist).
void writeShapeFiles(const std::string& dir, const DepthFunction& depth = centralBump,
                     const cv::Mat& texture = quarterTexture());

}  // namespace sdtest
