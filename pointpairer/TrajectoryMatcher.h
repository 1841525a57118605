// Pairing the trajectories two reconstructions share. The first reconstruction's Center
// view is the second's Left view and its Right view the second's Center view, so a pair
// agrees in i and j in both.
#pragma once

#include <array>
#include <vector>

#include "mapchain/CorrespondenceFile.h"
#include "TrajectoryFile.h"

namespace mapchain {

enum TrajectoryRole { kFirstCenter = 0, kFirstRight = 1, kSecondLeft = 2, kSecondCenter = 3 };

// The row lists of the four files, indexed by TrajectoryRole.
using TrajectoryLists = std::array<std::vector<TrajectoryRow>, kTrajectoryFileCount>;

// Every matching pair (a, b) gives one row, ordered by a, then b. Rows past the shorter list
// of each reconstruction take no part.
std::vector<CorrespondenceRow> matchTrajectories(const TrajectoryLists& lists);

}  // namespace mapchain
