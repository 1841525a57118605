/*
 * Joins the row lists of two reconstructions by testing each usable row of the first against each
 * usable row of the second, and copies m, n, x, y and z of both sides into one output row per
 * match.
 */
#include "TrajectoryMatcher.h"

#include <algorithm>

namespace mapchain {

namespace {

bool samePosition(const TrajectoryRow& a, const TrajectoryRow& b) {
  return a.i == b.i && a.j == b.j;
}

}  // namespace

std::vector<CorrespondenceRow> matchTrajectories(const TrajectoryLists& lists) {
  const std::vector<TrajectoryRow>& firstCenter = lists[kFirstCenter];
  const std::vector<TrajectoryRow>& firstRight = lists[kFirstRight];
  const std::vector<TrajectoryRow>& secondLeft = lists[kSecondLeft];
  const std::vector<TrajectoryRow>& secondCenter = lists[kSecondCenter];
  // An index stands for one trajectory in both lists of its side, so only indexes present in both
  // are read: sizes 10 and 8 give 8.
  const size_t firstCount = std::min(firstCenter.size(), firstRight.size());
  const size_t secondCount = std::min(secondLeft.size(), secondCenter.size());

  // A plain double loop: the output order is the loop order, which the file keeps.
  std::vector<CorrespondenceRow> pairs;
  for (size_t a = 0; a < firstCount; ++a) {
    for (size_t b = 0; b < secondCount; ++b) {
      if (!samePosition(secondCenter[b], firstRight[a]) ||
          !samePosition(secondLeft[b], firstCenter[a])) {
        continue;
      }
      const TrajectoryRow& first = firstCenter[a];
      const TrajectoryRow& second = secondCenter[b];
      // A match uses nothing up, so one a can pair with several b.
      pairs.push_back({first.m, first.n, first.x, first.y, first.z, second.m, second.n, second.x,
                       second.y, second.z});
    }
  }
  return pairs;
}

}  // namespace mapchain
