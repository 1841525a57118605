// Checking received camera images and converting between the middleware's image types
// and OpenCV buffers.
#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>
#include <rtm/idl/InterfaceDataTypesSkel.h>

#include "common/Console.h"

namespace ImgKit {

// What a component accepts and what it says about an image it refuses. A null message
// refuses silently. Each component keeps its own rules beside its code.
struct ImageCheckRules {
  unsigned maxWidth;
  unsigned maxHeight;
  bool checkDepth;  // bpp must be 24
  const char* emptyMessage;
  const char* sizeMessage;
  const char* depthMessage;
  const char* shortSetMessage;    // the set holds fewer images than are checked
  const char* pixelCountMessage;  // pixels is not width * height * 3 bytes long
  common::Stream stream;
};

// The rules most image components share: images up to maxWidth x maxHeight, the usual
// messages on standard output ("ERROR: Empty error of image data", "ERROR: This image data
// is outside the size target", and with checkDepth "ERROR: This image data is not
// implemented in this program" for a bpp other than 24).
ImageCheckRules StandardImageChecks(unsigned maxWidth, unsigned maxHeight, bool checkDepth);

// Checks one image: empty, then size, then depth, then the pixel byte count. Writes the
// message of the first failing test.
bool CheckImage(const RTC::CameraImage& image, const ImageCheckRules& rules);

// Checks images 0 to count - 1 of a set in index order, every one of them even after a
// failure, and reports whether all passed. A set shorter than count fails at once.
bool CheckImageSet(const RTC::MultiCameraImages& set, size_t count, const ImageCheckRules& rules);

// Copies a checked image into a new buffer of height rows and width columns.
cv::Mat ImageFromCamera(const RTC::CameraImage& image);

// Fills a camera image from a buffer (bpp 24, format "bitmap", fDiv 0). An empty buffer
// writes "ERROR: Empty error of image data" and fails.
bool CameraFromImage(const cv::Mat& buffer, RTC::CameraImage& image);

}  // namespace ImgKit
