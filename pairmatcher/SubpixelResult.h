// The refined matches of the 2DCDP core as the message the shape recovery receives.
#pragma once

#include <cstdint>
#include <vector>

#include "RltSubpixelIF.hh"
#include "pairmatcher/SubpixelRefinement.h"

namespace matcher {

// Fills result from the refined matches of a reference of width x height pixels: rtc_id,
// ref_w = W, ref_len = W x H and W x H points. An empty result (no points) when the sizes
// do not fit the list.
void fillSubpixelResult(uint32_t rtcId, int width, int height,
                        const std::vector<SubpixelPoint>& refined,
                        RltSubpixelIF::ResultSubpixel& result);

}  // namespace matcher
