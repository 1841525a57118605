/*
 * Encodes the image fully in memory before writeWhole opens a file, so an encoding failure never
 * touches the disk.
 */
#include "atomicfile/AtomicImage.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "atomicfile/AtomicFile.h"

namespace atomicfile {

bool writeImageWhole(const std::string& path, const cv::Mat& image) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // In "dir.x/name" the last dot belongs to the directory, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::vector<unsigned char> bytes;
  try {
    if (image.empty() || !cv::imencode(path.substr(dot), image, bytes)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return writeWhole(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace atomicfile
