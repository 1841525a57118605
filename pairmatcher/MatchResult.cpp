/*
 * Copies a pick table and a used mask, entry by entry, into the CORBA message for one match, after
 * checking the size and both tables.
 */
#include "pairmatcher/MatchResult.h"

namespace matcher {

bool fillMatchResult(uint32_t rtcId, int width, int height, const std::vector<CDPPick>& picks,
                     const std::vector<uint8_t>& usedMask, Rlt2dcdpIF::Result2dcdp& result) {
  // Tested before the casts, since a negative side would turn into a huge size_t.
  if (width <= 0 || height <= 0) return false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Everything is checked before the first write, so a refusal leaves result untouched. Longer
  // tables pass; their surplus entries are not read.
  if (pixels > kMaxResultPixels || picks.size() < pixels || usedMask.size() < pixels) return false;
  result.rtc_id = rtcId;
  result.pickbuf.length(static_cast<CORBA::ULong>(pixels));
  result.pickup.length(static_cast<CORBA::ULong>(pixels));
  for (size_t i = 0; i < pixels; ++i) {
    result.pickbuf[i] = static_cast<CORBA::Char>(usedMask[i]);
    Rlt2dcdpIF::pick_st& pick = result.pickup[i];
    pick.x = picks[i].x;
    pick.y = picks[i].y;
    pick.x0 = picks[i].x0;
    pick.y0 = picks[i].y0;
  }
  result.ref_w = static_cast<CORBA::ULong>(width);
  result.ref_len = static_cast<CORBA::ULong>(pixels);
  result.inp_len = static_cast<CORBA::ULong>(pixels);
  result.inp_w = static_cast<CORBA::ULong>(width);
  return true;
}

}  // namespace matcher
