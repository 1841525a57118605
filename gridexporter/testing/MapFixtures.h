// Small input files of the map for the tests: object files, coefficient files, images.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace mapfixtures {

// One mesh point: texture position and the height it should get on the map.
struct MeshPoint {
  float u, v, height;
};

// An object file as the shape recovery writes it (header, material line, "v" lines with
// the negated height as z, "vt" lines, group and one face line).
void writeObjFile(const std::string& path, const std::vector<MeshPoint>& points);

// Points on the raster cells x0..x1 by z0..z1 (at most 118 by 88), each in the middle of its
// cell, with height(x, z).
std::vector<MeshPoint> cellPoints(int x0, int x1, int z0, int z1,
                                  const std::function<float(int, int)>& height);

// A coefficient file with the given rows of seven values.
void writeCalcFile(const std::string& path, const std::vector<std::vector<float>>& rows);

// A blue 160 x 120 image with a textured rectangle at (20, 10) of size 100 x 80.
cv::Mat contentImage();

}  // namespace mapfixtures
