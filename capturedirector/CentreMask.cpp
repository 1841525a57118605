/*
 * Paints everything around a centred window of a three-byte pixel image, in place.
 */
#include "CentreMask.h"

#include <cstddef>

namespace capture {

void maskOutsideCentre(uint8_t* pixels, int width, int height, float factor) {
  // Written as a negation so that a NaN factor also returns here.
  if (!(factor < 1.0f)) return;
  const int windowWidth = static_cast<int>(static_cast<float>(width) * factor);
  const int windowHeight = static_cast<int>(static_cast<float>(height) * factor);
  const int left = (width - windowWidth) / 2;
  const int top = (height - windowHeight) / 2;
  for (int i = 0; i < height; ++i) {
    // With 480 rows and factor 0.5, top is 120 and rows 121 to 359 stay.
    const bool rowOutside = i <= top || i >= top + windowHeight;
    for (int j = 0; j < width; ++j) {
      if (rowOutside || j <= left || j >= left + windowWidth) {
        uint8_t* pixel = pixels + (static_cast<size_t>(i) * width + j) * 3;
        pixel[0] = 255;
        pixel[1] = 0;
        pixel[2] = 0;
      }
    }
  }
}

}  // namespace capture
