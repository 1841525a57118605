// The width and height an image file states in its header, read before the image is
// decoded: a small file may decode into gigabytes (a PNG of one colour compresses a
// thousand times), so its size is judged first. PNG, JPEG, BMP, TIFF and PNM are known.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace common {

struct ImageExtent {
  uint64_t width = 0;
  uint64_t height = 0;
};

// Reads from the stream's start; empty when the kind is unknown or the header is cut short.
std::optional<ImageExtent> readImageExtent(std::istream& in);

// The most pixels an image file may hold to be read (a 6000 x 5000 photograph fits; decoded
// with three bytes a pixel it takes about 100 MB).
extern const uint64_t kMaxImagePixels;

// Empty when the file may be decoded; otherwise why not, in one line naming it.
std::string imageFileRefusal(const std::string& path);

}  // namespace common
