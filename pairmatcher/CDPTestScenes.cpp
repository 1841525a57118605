/*
 * Builds the test images pixel by pixel, from a seed or from another image. Noise and
 * TexturedScene each start a Generator of their own, so no call depends on an earlier one, and the
 * order of draws within a call fixes the picture. The other functions draw nothing at random and
 * leave the image they are given as it was.
 */
#include "pairmatcher/CDPTestScenes.h"

#include <cmath>

namespace cdpscenes {
namespace {

// A small linear congruential generator: std distributions differ between libraries.
class Generator {
 public:
  explicit Generator(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits of a generator modulo 2^32 repeat after few steps, so eight are dropped and 24
    // remain.
    return state_ >> 8;
  }
  // 24 bits over 2^24 give 0 up to, but not including, 1.
  double unit() { return next() / 16777216.0; }

 private:
  uint32_t state_;
};

}  // namespace

cv::Mat Noise(int width, int height, uint32_t seed) {
  Generator generator(seed);
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.ptr<uint8_t>(y);
    for (int i = 0; i < 3 * width; ++i) row[i] = static_cast<uint8_t>(generator.next() & 0xff);
  }
  return image;
}

cv::Mat TexturedScene(int width, int height, uint32_t seed) {
  Generator generator(seed);
  struct Blob {
    double x, y, radius, color[3];
  };
  Blob blobs[12];
  for (Blob& blob : blobs) {
    blob.x = generator.unit() * width;
    blob.y = generator.unit() * height;
    blob.radius = (0.08 + 0.2 * generator.unit()) * width;
    for (double& channel : blob.color) channel = 255.0 * generator.unit();
  }
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double color[3] = {40.0 + 120.0 * x / width, 60.0 + 100.0 * y / height, 90.0};
      for (const Blob& blob : blobs) {
        const double distance = std::hypot(x - blob.x, y - blob.y);
        const double weight = std::exp(-(distance * distance) / (blob.radius * blob.radius));
        // Each blob blends over the result of those before it, so their order counts.
        for (int ch = 0; ch < 3; ++ch) color[ch] += weight * (blob.color[ch] - color[ch]);
      }
      // One draw serves all three channels, so the grain of -6 to just under 6 shifts them
      // together.
      const double grain = 12.0 * (generator.unit() - 0.5);
      for (int ch = 0; ch < 3; ++ch) {
        image.at<cv::Vec3b>(y, x)[ch] = cv::saturate_cast<uint8_t>(color[ch] + grain);
      }
    }
  }
  return image;
}

cv::Mat Shifted(const cv::Mat& image, int dx, int dy) {
  cv::Mat moved(image.size(), image.type());
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      // With dx = 3, columns 0 to 3 read source column 0; with dx = -2, the last three read the
      // last column.
      const int sx = std::min(std::max(x - dx, 0), image.cols - 1);
      const int sy = std::min(std::max(y - dy, 0), image.rows - 1);
      moved.at<cv::Vec3b>(y, x) = image.at<cv::Vec3b>(sy, sx);
    }
  }
  return moved;
}

cv::Mat MaskedOutside(const cv::Mat& image, double keepFraction, const cv::Vec3b& color) {
  cv::Mat masked = image.clone();
  const int keepWidth = static_cast<int>(image.cols * keepFraction);
  const int keepHeight = static_cast<int>(image.rows * keepFraction);
  // For 40 x 30 and 0.6 this is 24 x 18 at (8, 6). contains leaves out the right and bottom edges,
  // so columns 8 to 31 are kept.
  const cv::Rect keep((image.cols - keepWidth) / 2, (image.rows - keepHeight) / 2, keepWidth,
                      keepHeight);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      if (!keep.contains(cv::Point(x, y))) masked.at<cv::Vec3b>(y, x) = color;
    }
  }
  return masked;
}

cv::Mat Uniform(int width, int height, const cv::Vec3b& color) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(color[0], color[1], color[2]));
}

}  // namespace cdpscenes
