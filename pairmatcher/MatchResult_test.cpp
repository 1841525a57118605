/*
 * Checks fillMatchResult from both sides: a small reference whose entries must all arrive in the
 * message, and a table of sizes around the limit, of which only the valid ones may be filled in.
 */
#include "pairmatcher/MatchResult.h"

#include <gtest/gtest.h>

namespace matcher {

namespace {

// Gives the four fields different patterns so that a swapped field shows up: entry 4 is x 4, y -4,
// x0 1, y0 4.
std::vector<CDPPick> numberedPicks(size_t count) {
  std::vector<CDPPick> picks(count);
  for (size_t i = 0; i < count; ++i) {
    picks[i] = {static_cast<int16_t>(i), static_cast<int16_t>(-static_cast<int>(i)),
                static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i % 5)};
  }
  return picks;
}

TEST(MatchResult, CarriesEveryPickAndUsedByteOfTheReference) {
  const std::vector<CDPPick> picks = numberedPicks(6);
  // The seventh byte must be ignored: both sequences are expected to have 6 entries, the 3 x 2
  // pixels.
  const std::vector<uint8_t> used = {1, 0, 0, 1, 1, 0, 1};  // one more than the reference
  Rlt2dcdpIF::Result2dcdp result;
  ASSERT_TRUE(fillMatchResult(1, 3, 2, picks, used, result));
  EXPECT_EQ(result.rtc_id, 1u);
  EXPECT_EQ(result.ref_w, 3u);
  EXPECT_EQ(result.inp_w, 3u);
  EXPECT_EQ(result.ref_len, 6u);
  EXPECT_EQ(result.inp_len, 6u);
  ASSERT_EQ(result.pickup.length(), 6u);
  ASSERT_EQ(result.pickbuf.length(), 6u);
  for (CORBA::ULong i = 0; i < 6; ++i) {
    EXPECT_EQ(result.pickup[i].x, picks[i].x) << i;
    EXPECT_EQ(result.pickup[i].y, picks[i].y) << i;
    EXPECT_EQ(result.pickup[i].x0, picks[i].x0) << i;
    EXPECT_EQ(result.pickup[i].y0, picks[i].y0) << i;
    EXPECT_EQ(static_cast<uint8_t>(result.pickbuf[i]), used[i]) << i;
  }
}

TEST(MatchResult, RefusesSizesOutsideTheWorkingImage) {
  struct Case {
    int width;
    int height;
    size_t picks;
    size_t usedBytes;
    bool filled;
  };
  const Case cases[] = {
      {120, 90, 10800, 10800, true},    // the working size itself
      {10800, 1, 10800, 10800, true},   // the limit counts pixels, not sides
      {10801, 1, 10801, 10801, false},  // one pixel too many
      {121, 90, 10890, 10890, false},  {0, 90, 10800, 10800, false},
      {120, 0, 10800, 10800, false},   {-1, -1, 10800, 10800, false},
      {120, 90, 10799, 10800, false},  // a table shorter than the reference
      {120, 90, 10800, 10799, false},
  };
  for (const Case& c : cases) {
    Rlt2dcdpIF::Result2dcdp result;
    // A marker no case would produce: after a refusal it must still be 77, which shows that result
    // was not touched, while a filled 120 x 90 result must hold 10800.
    result.ref_len = 77;
    const bool filled = fillMatchResult(0, c.width, c.height, numberedPicks(c.picks),
                                        std::vector<uint8_t>(c.usedBytes, 1), result);
    EXPECT_EQ(filled, c.filled) << c.width << " x " << c.height;
    EXPECT_EQ(result.ref_len, c.filled ? static_cast<CORBA::ULong>(c.width * c.height) : 77u)
        << c.width << " x " << c.height;
  }
}

}  // namespace

}  // namespace matcher
