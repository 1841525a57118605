/*
 * Checks the mask pixel by pixel against hand-worked bounds. Each case fills an image with one
 * value, masks it and compares every pixel with either the fill or the background colour.
 */
#include "CentreMask.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Kept {
  int firstRow, lastRow, firstCol, lastCol;  // inclusive; firstRow > lastRow for none
};

TEST(MaskOutsideCentre, KeepsOnlyTheInsideOfTheWindow) {
  struct Case {
    int width, height;
    float factor;
    Kept kept;
  };
  // The bounds start one past the window's corner: a 3 x 2 window from column 2, row 1 keeps
  // columns 3 to 4 and row 2.
  const std::vector<Case> cases = {
      {640, 480, 0.5f, {121, 359, 161, 479}},
      {640, 480, 1.0f, {0, 479, 0, 639}},
      {640, 480, 0.1f, {217, 263, 289, 351}},  // window 64 x 48 from (288, 216)
      {7, 5, 0.5f, {2, 2, 3, 4}},              // window 3 x 2 from (2, 1)
      {640, 480, 0.0f, {1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " factor " << c.factor);
    // The fill 7 occurs in no painted byte, so kept and painted pixels cannot be confused.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 3, 7);
    capture::maskOutsideCentre(pixels.data(), c.width, c.height, c.factor);
    for (int i = 0; i < c.height; ++i) {
      for (int j = 0; j < c.width; ++j) {
        const uint8_t* p = &pixels[(static_cast<size_t>(i) * c.width + j) * 3];
        const bool kept = i >= c.kept.firstRow && i <= c.kept.lastRow && j >= c.kept.firstCol &&
                          j <= c.kept.lastCol;
        const std::vector<uint8_t> expected =
            kept ? std::vector<uint8_t>{7, 7, 7} : std::vector<uint8_t>{255, 0, 0};
        ASSERT_EQ(std::vector<uint8_t>(p, p + 3), expected) << "row " << i << " column " << j;
      }
    }
  }
}

}  // namespace
