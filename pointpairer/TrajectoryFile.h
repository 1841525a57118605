// Reading the trajectory files of a reconstruction (one row per trajectory: the positions
// i, j in the view and m, n in the reference view, then the 3D point) and checking the list
// of four files that PointPairer pairs.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "common/Contracts.h"
#include "mapchain/CorrespondenceFile.h"

namespace mapchain {

struct TrajectoryRow {
  int32_t i = 0;
  int32_t j = 0;
  int32_t m = 0;
  int32_t n = 0;
  float x = 0;
  float y = 0;
  float z = 0;
};

// Exclusive upper bounds of the image positions: i and m below maxX, j and n below maxY.
struct AxisLimits {
  int32_t maxX = contracts::kWorkWidth;
  int32_t maxY = contracts::kWorkHeight;
};

// Accepted configuration: 1 <= maxX <= 240 and 1 <= maxY <= 180. Only the first limit out
// of range is reported; error then holds the line to print.
bool checkAxisLimits(const AxisLimits& limits, std::string& error);

// The path list names, in order, the 1st Center, 1st Right, 2nd Left and 2nd Center files.
constexpr size_t kTrajectoryFileCount = 4;

// Checks the path list: four entries, each existing and with the extension ".ijmnxyz" in any
// case. Names are emptied once the count is right and filled entry by entry, so a failure
// keeps the names of the entries before it. On failure error holds the line to print.
bool checkTrajectoryPaths(const std::vector<std::string>& paths, SourceFileNames& names,
                          std::string& error);

// Appends the data rows of a trajectory text ('#' lines skipped). False at the first line
// that is not seven valid fields.
bool parseTrajectoryRows(std::istream& in, std::vector<TrajectoryRow>& rows);

// True when every row lies within the limits (0 <= i, m < maxX and 0 <= j, n < maxY).
bool rowsWithinAxes(const std::vector<TrajectoryRow>& rows, size_t firstRow,
                    const AxisLimits& limits);

// Opens, parses and range-checks one trajectory file, appending its rows (a failure may
// leave some appended). On failure error holds the line to print.
bool readTrajectoryFile(const std::string& path, const AxisLimits& limits,
                        std::vector<TrajectoryRow>& rows, std::string& error);

}  // namespace mapchain
