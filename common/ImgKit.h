// The image buffer every image component works on: 8-bit unsigned, three channels,
// blue-green-red byte order.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ImgKit {

// Pixel type of the system's image buffers; it selects depth and channel count.
struct RGB8U {
  static constexpr int kMatType = CV_8UC3;
};

// Releases whatever the handle holds and creates a new buffer of width x height in it.
template <typename Pixel>
cv::Mat& CreateImage(cv::Mat& handle, int width, int height) {
  handle.release();
  handle.create(height, width, Pixel::kMatType);
  return handle;
}

// Brings an image to a fixed working size with bicubic interpolation, whatever its size.
inline cv::Mat ResizeCubic(const cv::Mat& source, int width, int height) {
  cv::Mat resized;
  cv::resize(source, resized, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  return resized;
}

}  // namespace ImgKit
