#include "TrajectoryMatcher.h"

#include <gtest/gtest.h>

namespace mapchain {
namespace {

TrajectoryRow at(int32_t i, int32_t j, int32_t m = 0, int32_t n = 0, float z = 0) {
  return {i, j, m, n, 0.0f, 0.0f, z};
}

TEST(TrajectoryMatcher, PairsRowsAgreeingInBothSharedViews) {
  TrajectoryLists lists;
  // First reconstruction: Center row a and Right row a are one trajectory.
  lists[kFirstCenter] = {at(10, 20, 1, 2, 1.0f), at(30, 40, 3, 4, 2.0f)};
  lists[kFirstRight] = {at(11, 21), at(31, 41)};
  // Second reconstruction: its Left view is the first's Center, its Center the first's Right.
  lists[kSecondLeft] = {at(30, 40), at(10, 20), at(10, 20), at(30, 40)};
  lists[kSecondCenter] = {at(31, 41, 5, 6, 3.0f), at(11, 99, 7, 8), at(11, 21, 9, 10, 4.0f),
                          at(31, 41, 11, 12)};
  const std::vector<CorrespondenceRow> pairs = matchTrajectories(lists);
  // a = 0 matches b = 2 only (b = 1 differs in j); a = 1 matches b = 0 and b = 3, in that order.
  ASSERT_EQ(pairs.size(), 3u);
  const int32_t expected[3][4] = {{1, 2, 9, 10}, {3, 4, 5, 6}, {3, 4, 11, 12}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(pairs[k].m1, expected[k][0]) << k;
    EXPECT_EQ(pairs[k].n1, expected[k][1]) << k;
    EXPECT_EQ(pairs[k].m2, expected[k][2]) << k;
    EXPECT_EQ(pairs[k].n2, expected[k][3]) << k;
  }
  EXPECT_EQ(pairs[0].z1, 1.0f);
  EXPECT_EQ(pairs[0].z2, 4.0f);
}

TEST(TrajectoryMatcher, RowsBeyondTheShorterListTakeNoPart) {
  TrajectoryLists lists;
  for (int k = 0; k < 10; ++k) lists[kFirstCenter].push_back(at(k, k));
  for (int k = 0; k < 8; ++k) lists[kFirstRight].push_back(at(k, 0));
  // Only the row pairs 8 and 9 would match, and the first Right list has no such rows.
  lists[kSecondLeft] = {at(8, 8), at(9, 9), at(7, 7)};
  lists[kSecondCenter] = {at(0, 0), at(0, 0)};
  EXPECT_TRUE(matchTrajectories(lists).empty());
  // With a third Center row the second reconstruction reaches row 2, which pairs with a = 7.
  lists[kSecondCenter].push_back(at(7, 0));
  ASSERT_EQ(matchTrajectories(lists).size(), 1u);
}

TEST(TrajectoryMatcher, EmptyListsGiveNoPairs) {
  TrajectoryLists lists;
  lists[kFirstCenter] = {at(1, 1)};
  lists[kFirstRight] = {at(1, 1)};
  EXPECT_TRUE(matchTrajectories(lists).empty());
}

}  // namespace
}  // namespace mapchain
