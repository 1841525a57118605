// The texture of one map section: the part of its image that is not blue background,
// turned upside down (image rows run opposite to the grid's) and written as JPEG.
#pragma once

#include <string>

namespace mapchain {

// Prints the failure ("ERROR: Image data format is invalid", "ERROR: Only a color image
// is effective", "ERROR: Can't create texture file") and returns false.
bool writeMapTexture(const std::string& imagePath, const std::string& texturePath);

}  // namespace mapchain
