/*
 * Checks the shift selection and the fit on rows built in memory, without any file. The selection
 * tests follow rows by a tag stored in z1, which the selection itself does not look at. The fit
 * tests use small depths and offsets whose means and variances can be worked out by hand.
 */
#include "CoefficientFit.h"

#include <gtest/gtest.h>

#include <limits>

namespace mapchain {
namespace {

// A row whose image shift is (dm, dn), tagged by z1 so the tests can tell rows apart.
CorrespondenceRow shifted(int32_t dm, int32_t dn, float tag) {
  // The second position is fixed at (50, 40) and the first is moved from it: shifted(2, 0, 1) has
  // m1 = 52 and m2 = 50.
  CorrespondenceRow row;
  row.m1 = 50 + dm;
  row.n1 = 40 + dn;
  row.m2 = 50;
  row.n2 = 40;
  row.z1 = tag;
  return row;
}

// Reduces rows to their tags, so one vector comparison checks both which rows were kept and their
// order.
std::vector<float> tagsOf(const std::vector<CorrespondenceRow>& rows) {
  std::vector<float> tags;
  for (const CorrespondenceRow& row : rows) tags.push_back(row.z1);
  return tags;
}

TEST(ShiftSelection, KeepsTheMostFrequentShiftFirstAppearanceWinningTies) {
  // Each case lists the input rows and the tags expected to survive. In the tie, (2,0) and (1,0)
  // both occur three times, and (2,0) wins because row 1 has it.
  const struct {
    const char* what;
    std::vector<CorrespondenceRow> rows;
    std::vector<float> kept;
  } cases[] = {
      {"tie of three, (2,0) first",
       {shifted(2, 0, 1), shifted(1, 0, 2), shifted(1, 0, 3), shifted(2, 0, 4), shifted(1, 0, 5),
        shifted(2, 0, 6)},
       {1, 4, 6}},
      {"later shift more frequent",
       {shifted(1, 0, 1), shifted(0, 3, 2), shifted(2, 0, 3), shifted(0, 3, 4)},
       {2, 4}},
      {"all different: every row",
       {shifted(1, 0, 1), shifted(0, 1, 2), shifted(-1, 0, 3)},
       {1, 2, 3}},
      {"single row", {shifted(-4, 7, 9)}, {9}},
      // Same m difference but not the same n difference.
      {"both components count", {shifted(1, 1, 1), shifted(1, 2, 2), shifted(1, 2, 3)}, {2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(tagsOf(keepDominantShift(c.rows)), c.kept) << c.what;
}

TEST(ShiftSelection, TableCountsInOrderOfFirstAppearance) {
  const std::vector<ShiftCount> table =
      countShifts({shifted(2, 0, 0), shifted(-1, 5, 0), shifted(2, 0, 0), shifted(0, 0, 0),
                   shifted(-1, 5, 0), shifted(2, 0, 0)});
  // Stops the test here on a wrong size, as the lines below would otherwise index past the end.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].shift, (ImageShift{2, 0}));
  EXPECT_EQ(table[0].count, 3u);
  EXPECT_EQ(table[1].shift, (ImageShift{-1, 5}));
  EXPECT_EQ(table[1].count, 2u);
  EXPECT_EQ(table[2].shift, (ImageShift{0, 0}));
  EXPECT_EQ(table[2].count, 1u);
}

// The differences are 2147483647 - (-1) = 2147483648 and -2147483648 - 0 = -2147483648, which are
// exactly 2^32 apart.
TEST(ShiftSelection, ExtremeReferencePositionsNeitherOverflowNorCollide) {
  CorrespondenceRow high;
  high.m1 = std::numeric_limits<int32_t>::max();
  high.m2 = -1;
  CorrespondenceRow low;
  low.m1 = std::numeric_limits<int32_t>::min();
  low.m2 = 0;
  // In 32 bits both differences would wrap to the same value.
  EXPECT_EQ(imageShiftOf(high).dm, int64_t{1} << 31);
  // Two entries show that the shifts stayed distinct; a collision would leave one entry with count
  // 2.
  EXPECT_EQ(countShifts({high, low}).size(), 2u);
}

TEST(FitCoefficients, DepthStatisticsAndMeanOffsetsOfTheKeptRows) {
  std::vector<CorrespondenceRow> kept(4);
  // Every z2 is twice its z1, so the second variance is four times the first and the depth ratio
  // is one half. The x offsets average (1 + 2 + 3 + 6) / 4 = 3.
  const float z1[] = {1, 2, 3, 4}, z2[] = {2, 4, 6, 8}, dx[] = {1, 2, 3, 6};
  for (size_t k = 0; k < 4; ++k) {
    kept[k].z1 = z1[k];
    kept[k].z2 = z2[k];
    kept[k].x1 = 10.0f + dx[k];
    kept[k].x2 = 10.0f;
    // y1 and y2 grow together, so each row has the offset -1 and so does the mean.
    kept[k].y1 = static_cast<float>(k);
    kept[k].y2 = static_cast<float>(k) + 1.0f;
  }
  const CalcResult result = fitCoefficients(kept);
  // Population variances: 1.25 and 5; depth = sqrt(1.25 / 5).
  EXPECT_FLOAT_EQ(result.mean1, 2.5f);
  EXPECT_FLOAT_EQ(result.var1, 1.25f);
  EXPECT_FLOAT_EQ(result.mean2, 5.0f);
  EXPECT_FLOAT_EQ(result.var2, 5.0f);
  EXPECT_FLOAT_EQ(result.depth, 0.5f);
  EXPECT_FLOAT_EQ(result.affine_x, 3.0f);
  EXPECT_FLOAT_EQ(result.affine_y, -1.0f);
}

// Exact comparison works here because the inputs and results, such as 4.5 - 1 = 3.5 and -2 - 0.5 =
// -2.5, are exact in binary.
TEST(FitCoefficients, OneRowOrConstantSecondDepthGivesZeroDepth) {
  CorrespondenceRow row;
  row.x1 = 4.5f;
  row.x2 = 1.0f;
  row.y1 = -2.0f;
  row.y2 = 0.5f;
  row.z1 = 7.0f;
  row.z2 = 3.0f;
  const CalcResult single = fitCoefficients({row});
  EXPECT_EQ(single.var1, 0.0f);
  EXPECT_EQ(single.var2, 0.0f);
  EXPECT_EQ(single.depth, 0.0f);
  EXPECT_EQ(single.mean1, 7.0f);
  EXPECT_EQ(single.mean2, 3.0f);
  EXPECT_EQ(single.affine_x, 3.5f);
  EXPECT_EQ(single.affine_y, -2.5f);

  // First depths 7 and 9 have mean 8 and variance (1 + 1) / 2 = 1, while the second depth stays 3.
  // This reaches the zero-divisor case with a nonzero numerator, which would otherwise give
  // infinity.
  CorrespondenceRow other = row;
  other.z1 = 9.0f;
  const CalcResult constantSecond = fitCoefficients({row, other});
  EXPECT_EQ(constantSecond.var1, 1.0f);
  EXPECT_EQ(constantSecond.var2, 0.0f);
  EXPECT_EQ(constantSecond.depth, 0.0f);
}

}  // namespace
}  // namespace mapchain
