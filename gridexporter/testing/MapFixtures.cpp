/*
 * Builds inputs for the map tests with known content: object and coefficient files as text, and an
 * image in memory. cellPoints supplies points that writeObjFile can turn into a mesh.
 */
#include "MapFixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/Console.h"
#include "tests/testing/TestFiles.h"

namespace mapfixtures {

void writeObjFile(const std::string& path, const std::vector<MeshPoint>& points) {
  std::string text = "# Created by AWOFormatter\n\nmtllib c1_0.mtl\n\n";
  for (size_t k = 0; k < points.size(); ++k) {
    // Vertices are laid out in rows of seven, so point 9 gets x 2 and y 1.
    text += common::format("v %f %f %f\n", float(k % 7), float(k / 7), -points[k].height);
  }
  text += common::format("# %d vertices\n\n", int(points.size()));
  for (const MeshPoint& p : points) text += common::format("vt %f %f\n", p.u, p.v);
  text += common::format("# %d vertices\n\n", int(points.size()));
  text += "g obj1\nusemtl mat1\n";
  // The face refers to points 1 to 3, so smaller meshes go without it.
  if (points.size() >= 3) text += "f 1/1 2/2 3/3\n";
  testsupport::writeFile(path, text);
}

std::vector<MeshPoint> cellPoints(int x0, int x1, int z0, int z1,
                                  const std::function<float(int, int)>& height) {
  std::vector<MeshPoint> points;
  for (int z = z0; z <= z1; ++z) {
    for (int x = x0; x <= x1; ++x) {
      // Cell 118 gives u = 118.5 / 119, still below 1; cell 119 would exceed the texture range.
      points.push_back({(x + 0.5f) / 119.0f, (z + 0.5f) / 89.0f, height(x, z)});
    }
  }
  return points;
}

void writeCalcFile(const std::string& path, const std::vector<std::vector<float>>& rows) {
  std::string text = "# Created by WarpFitter\n# input filename : a.findpoint\n# Data       : \n";
  for (const std::vector<float>& row : rows) {
    // No blank goes before the first value, since splitAtBlanks would make an empty field of it.
    for (size_t k = 0; k < row.size(); ++k) text += common::format(k ? " %.6f" : "%.6f", row[k]);
    text += "\n";
  }
  testsupport::writeFile(path, text);
}

cv::Mat contentImage() {
  cv::Mat image(120, 160, CV_8UC3, cv::Scalar(255, 0, 0));
  for (int y = 10; y < 90; ++y) {
    for (int x = 20; x < 120; ++x) {
      // Blue is 2x, from 40 to 238, so no pixel of the rectangle can match the 255, 0, 0
      // background.
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 2), uchar(y * 3), uchar((x + y) % 200));
    }
  }
  return image;
}

}  // namespace mapfixtures
