/*
 * Loads an image, finds the smallest box around the pixels that are not pure blue, and saves that
 * box flipped. The scan reads pixels as cv::Vec3b, which is valid only for three 8-bit channels,
 * so it depends on the checks and the conversion in loadColourImage. A failed load has already
 * printed its message, and the caller just returns false.
 */
#include "MapTexture.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "atomicfile/AtomicImage.h"
#include "common/Console.h"

namespace mapchain {

namespace {

// The image as 8-bit blue, green, red bytes; 16-bit images are brought down to 8 bits.
// Empty when the image is unusable, with the message printed.
cv::Mat loadColourImage(const std::string& path) {
  cv::Mat image;
  try {
    // Keeps the stored channels and depth, so grey images and images with alpha reach the channel
    // check below instead of being converted to colour.
    image = cv::imread(path, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    image.release();
  }
  if (image.empty()) {
    common::writeLine("ERROR: Image data format is invalid");
    return cv::Mat();
  }
  if (image.channels() != 3) {
    common::writeLine("ERROR: Only a color image is effective");
    return cv::Mat();
  }
  if (image.depth() == CV_16U) {
    cv::Mat bytes;
    // 65535 / 257 = 255, so the full 16-bit range maps onto the full 8-bit range.
    image.convertTo(bytes, CV_8U, 1.0 / 257.0);
    return bytes;
  }
  if (image.depth() != CV_8U) {
    common::writeLine("ERROR: Image data format is invalid");
    return cv::Mat();
  }
  return image;
}

bool isBackground(const cv::Vec3b& pixel) {
  return pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
}

}  // namespace

bool writeMapTexture(const std::string& imagePath, const std::string& texturePath) {
  const cv::Mat image = loadColourImage(imagePath);
  if (image.empty()) return false;

  int left = image.cols, right = -1, top = image.rows, bottom = -1;
  for (int y = 0; y < image.rows; ++y) {
    const cv::Vec3b* row = image.ptr<cv::Vec3b>(y);
    for (int x = 0; x < image.cols; ++x) {
      if (isBackground(row[x])) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // An image of background alone leaves right and bottom at -1 and fails here; so does content
  // only one pixel wide or high.
  if (!(left < right && top < bottom)) {
    common::writeLine("ERROR: Image data format is invalid");
    return false;
  }

  cv::Mat texture;
  // Both edges are inclusive, hence the + 1: columns 20 to 119 give a width of 100.
  cv::flip(image(cv::Rect(left, top, right - left + 1, bottom - top + 1)), texture, 0);
  if (!atomicfile::writeImageWhole(texturePath, texture)) {
    common::writeLine("ERROR: Can't create texture file");
    return false;
  }
  return true;
}

}  // namespace mapchain
