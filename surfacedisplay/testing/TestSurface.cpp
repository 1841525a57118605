/*
 * Writes a synthetic relief as a text shape file plus its texture image, so tests know the surface
 * in advance. One block writer walks the grid row by row for depth, u and v in turn, taking each
 * value from a callback, so the three blocks share the same point order.
 */
#include "testing/TestSurface.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "common/Contracts.h"

namespace sdtest {

namespace {

constexpr int kRows = contracts::kSurfaceRows;
constexpr int kCols = contracts::kSurfaceColumns;

// countFormat is used as a printf format and must hold exactly one %u, which receives the point
// total.
void writeBlock(std::FILE* file, char kind, const char* countFormat,
                const std::function<double(int, int)>& value) {
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) std::fprintf(file, "%c %d %d %lf\n", kind, i, j, value(i, j));
  }
  std::fprintf(file, countFormat, static_cast<unsigned>(kRows * kCols));
}

}  // namespace

// Gaussian with its peak of 20 at row 27, column 36; ten columns away it has dropped to 20 *
// exp(-0.5), about 12.1.
double centralBump(int row, int col) {
  const double dr = row - 27.0;
  const double dc = col - 36.0;
  return 20.0 * std::exp(-(dr * dr + dc * dc) / (2.0 * 10.0 * 10.0));
}

cv::Mat quarterTexture() {
  cv::Mat texture(240, 320, CV_8UC3);
  texture(cv::Rect(0, 0, 160, 120)).setTo(cv::Scalar(0, 0, 255));
  texture(cv::Rect(160, 0, 160, 120)).setTo(cv::Scalar(0, 255, 0));
  texture(cv::Rect(0, 120, 160, 120)).setTo(cv::Scalar(0, 255, 255));
  texture(cv::Rect(160, 120, 160, 120)).setTo(cv::Scalar(255, 255, 255));
  // Grid lines make any change of relief visible, also seen head-on.
  for (int x = 20; x < 320; x += 40) texture(cv::Rect(x, 0, 2, 240)).setTo(cv::Scalar(0, 0, 0));
  // Starting at 20 keeps the lines off the quarter borders at x = 160 and y = 120.
  for (int y = 20; y < 240; y += 40) texture(cv::Rect(0, y, 320, 2)).setTo(cv::Scalar(0, 0, 0));
  return texture;
}

void writeShapeFiles(const std::string& dir, const DepthFunction& depth, const cv::Mat& texture) {
  std::FILE* file = std::fopen((dir + "/" + contracts::kShapeFile).c_str(), "w");
  // On failure nothing is written, not even the texture, and the caller gets no signal.
  if (file == nullptr) return;
  // Dividing by count minus one makes the last column land on 1, up to float rounding.
  const float uStep = 1.0f / (kCols - 1);
  const float vStep = 1.0f / (kRows - 1);
  std::fprintf(file, "# Created by 3D shape file\n\n");
  std::fprintf(file, "T %s\n\n", contracts::kShapeTextureFile);
  // Columns come first here, whereas the point lines give the row first.
  std::fprintf(file, "S %d %d\n\n", kCols, kRows);
  writeBlock(file, 'd', "#%u vertices\n\n",
             [&](int i, int j) { return static_cast<double>(static_cast<float>(depth(i, j))); });
  writeBlock(file, 'u', "#%u texture-u\n\n",
             [&](int, int j) { return static_cast<double>(static_cast<float>(j) * uStep); });
  writeBlock(file, 'v', "#%u texture-v\n\n",
             [&](int i, int) { return static_cast<double>(static_cast<float>(i) * vStep); });
  std::fclose(file);
  cv::imwrite(dir + "/" + contracts::kShapeTextureFile, texture);
}

}  // namespace sdtest
