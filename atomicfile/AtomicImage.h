// Image files that appear whole or not at all: the image is encoded in memory, in the
// format its file name's extension names, and written like any other file of AtomicFile.h.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace atomicfile {

// false, with an earlier file of that path kept, when the image cannot be encoded (an
// unknown extension, an empty image) or written.
bool writeImageWhole(const std::string& path, const cv::Mat& image);

}  // namespace atomicfile
