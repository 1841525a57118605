/*
 * Copies refined matches into the outgoing CORBA message, reporting zero sizes and no points when
 * the dimensions and the list disagree.
 */
#include "pairmatcher/SubpixelResult.h"

namespace matcher {

void fillSubpixelResult(uint32_t rtcId, int width, int height,
                        const std::vector<SubpixelPoint>& refined,
                        RltSubpixelIF::ResultSubpixel& result) {
  // Widening each factor before multiplying keeps the product out of int arithmetic, where it
  // could overflow.
  const bool fits = width > 0 && height > 0 && refined.size() == size_t(width) * size_t(height);
  const size_t pixels = fits ? refined.size() : 0;
  result.rtc_id = rtcId;
  result.ref_w = static_cast<CORBA::ULong>(fits ? width : 0);
  result.ref_len = static_cast<CORBA::ULong>(pixels);
  result.points.length(static_cast<CORBA::ULong>(pixels));
  for (size_t i = 0; i < pixels; ++i) {
    result.points[i].x = refined[i].x;
    result.points[i].y = refined[i].y;
  }
}

}  // namespace matcher
