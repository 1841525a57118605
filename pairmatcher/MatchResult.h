// The match of the 2DCDP core as the message the shape recovery receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Rlt2dcdpIF.hh"
#include "common/Contracts.h"
#include "pairmatcher/CDP.h"

namespace matcher {

// The most reference pixels a result carries: one per pixel of the working size.
const size_t kMaxResultPixels = contracts::kWorkPositions;

// Fills result from a reference of width x height pixels, its pick table and the used mask
// of the input (which has the reference's working size): rtc_id, W x H entries of pickup
// and pickbuf, ref_w = inp_w = W, ref_len = inp_len = W x H. False, leaving result as it
// was, when W x H is 0 or above kMaxResultPixels or a table holds fewer entries.
bool fillMatchResult(uint32_t rtcId, int width, int height, const std::vector<CDPPick>& picks,
                     const std::vector<uint8_t>& usedMask, Rlt2dcdpIF::Result2dcdp& result);

}  // namespace matcher
