// Masking the outside of a central window of an image with the background colour, so
// the matchers leave it unmatched.
#pragma once

#include <cstdint>

namespace capture {

// For a factor below 1.0, paints every pixel outside the central window of
// factor * width by factor * height pixels pure blue (bytes 255, 0, 0). The window's
// border rows and columns are painted too. pixels holds width * height * 3 bytes.
void maskOutsideCentre(uint8_t* pixels, int width, int height, float factor);

}  // namespace capture
