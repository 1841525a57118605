/*
 * Guards and converts images on their way between the middleware and OpenCV. A receiver builds its
 * rules, passes an image or a set through the checks and only then copies it into a buffer; a
 * sender goes the other way with CameraFromImage. The checks keep no state and write their
 * refusals to the stream named in the rules.
 */
#include "CameraImages.h"

#include <cstring>

namespace ImgKit {

namespace {

constexpr const char* kEmpty = "ERROR: Empty error of image data";
constexpr const char* kOutsideSize = "ERROR: This image data is outside the size target";
constexpr const char* kNotImplemented = "ERROR: This image data is not implemented in this program";
constexpr const char* kShortSet = "ERROR: The image set holds fewer images than this program needs";
constexpr const char* kPixelCount = "ERROR: The pixel data does not match the image size";

void report(const char* message, const ImageCheckRules& rules) {
  if (message != nullptr) common::writeLine(message, rules.stream);
}

}  // namespace

// Without checkDepth the depth message is null as well, since that test never runs.
ImageCheckRules StandardImageChecks(unsigned maxWidth, unsigned maxHeight, bool checkDepth) {
  const ImageCheckRules rules = {maxWidth,  maxHeight,    checkDepth,
                                 kEmpty,    kOutsideSize, checkDepth ? kNotImplemented : nullptr,
                                 kShortSet, kPixelCount,  common::Stream::Out};
  return rules;
}

bool CheckImage(const RTC::CameraImage& image, const ImageCheckRules& rules) {
  if (image.width == 0 || image.height == 0) {
    report(rules.emptyMessage, rules);
    return false;
  }
  if (image.width > rules.maxWidth || image.height > rules.maxHeight) {
    report(rules.sizeMessage, rules);
    return false;
  }
  if (rules.checkDepth && image.bpp != 24) {
    report(rules.depthMessage, rules);
    return false;
  }
  // Widened before multiplying so the product is computed in size_t; 640 x 480 needs 921600 bytes.
  // The count assumes three bytes per pixel even when the depth is not checked.
  const size_t expectedBytes = static_cast<size_t>(image.width) * image.height * 3;
  if (image.pixels.length() != expectedBytes) {
    report(rules.pixelCountMessage, rules);
    return false;
  }
  return true;
}

bool CheckImageSet(const RTC::MultiCameraImages& set, size_t count, const ImageCheckRules& rules) {
  if (set.images.length() < count) {
    report(rules.shortSetMessage, rules);
    return false;
  }
  bool allPassed = true;
  for (size_t index = 0; index < count; ++index) {
    if (!CheckImage(set.images[index], rules)) allPassed = false;
  }
  return allPassed;
}

// Relies on CheckImage having passed: with too few pixel bytes nothing is copied and the content
// of the new buffer is unspecified.
cv::Mat ImageFromCamera(const RTC::CameraImage& image) {
  cv::Mat buffer(image.height, image.width, CV_8UC3);
  const size_t bytes = buffer.total() * buffer.elemSize();
  // One copy is enough because a newly allocated matrix has no gaps between its rows.
  if (image.pixels.length() >= bytes && bytes > 0) {
    std::memcpy(buffer.data, image.pixels.get_buffer(), bytes);
  }
  return buffer;
}

bool CameraFromImage(const cv::Mat& buffer, RTC::CameraImage& image) {
  if (buffer.empty() || buffer.total() == 0) {
    common::writeLine(kEmpty);
    return false;
  }
  image.width = static_cast<CORBA::UShort>(buffer.cols);
  image.height = static_cast<CORBA::UShort>(buffer.rows);
  image.bpp = 24;
  image.format = CORBA::string_dup("bitmap");
  image.fDiv = 0.0;
  const size_t rowBytes = static_cast<size_t>(buffer.cols) * buffer.elemSize();
  image.pixels.length(static_cast<CORBA::ULong>(rowBytes * buffer.rows));
  // Copied row by row because a buffer that is a region of a larger image has gaps between its
  // rows, while pixels must be packed.
  for (int row = 0; row < buffer.rows; ++row) {
    std::memcpy(image.pixels.get_buffer() + row * rowBytes, buffer.ptr(row), rowBytes);
  }
  return true;
}

}  // namespace ImgKit
