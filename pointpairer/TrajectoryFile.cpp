/*
 * Turns trajectory text files into rows and refuses bad input with one line of error text.
 * readTrajectoryFile opens a file, lets parseTrajectoryRows append its rows and then has
 * rowsWithinAxes test the rows just added, so one vector can gather several files. checkAxisLimits
 * and checkTrajectoryPaths look at the configuration and the path list, not at file contents.
 */
#include "TrajectoryFile.h"

#include <fstream>

#include "mapchain/PathChecks.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "mapchain/TextFields.h"

namespace mapchain {

namespace {

constexpr size_t kTrajectoryFieldCount = 7;

// The field count comes first in the && chain, so a short line is refused before a missing field
// is indexed. A bad number midway leaves row partly filled, and parseTrajectoryRows then drops it.
bool parseTrajectoryRow(const std::vector<std::string>& fields, TrajectoryRow& row) {
  return fields.size() == kTrajectoryFieldCount && parseInt32(fields[0], row.i) &&
         parseInt32(fields[1], row.j) && parseInt32(fields[2], row.m) &&
         parseInt32(fields[3], row.n) && parseFloat32(fields[4], row.x) &&
         parseFloat32(fields[5], row.y) && parseFloat32(fields[6], row.z);
}

bool withinAxis(int32_t value, int32_t limit) { return value >= 0 && value < limit; }

constexpr int32_t kMaxAxisX = 240;
constexpr int32_t kMaxAxisY = 180;

bool checkAxisLimit(int32_t value, int32_t upper, const char* name, std::string& error) {
  if (value >= 1 && value <= upper) return true;
  error = common::format("ERROR: The configuration value is out of range (%d <= %s <= %d)", 1, name,
                         upper);
  return false;
}

}  // namespace

bool checkAxisLimits(const AxisLimits& limits, std::string& error) {
  return checkAxisLimit(limits.maxX, kMaxAxisX, "max_axis_x", error) &&
         checkAxisLimit(limits.maxY, kMaxAxisY, "max_axis_y", error);
}

bool checkTrajectoryPaths(const std::vector<std::string>& paths, SourceFileNames& names,
                          std::string& error) {
  if (paths.size() != kTrajectoryFileCount) {
    error = "ERROR: The number of input files is incorrect";
    return false;
  }
  names.fill(std::string());
  for (size_t role = 0; role < kTrajectoryFileCount; ++role) {
    if (!pathExists(paths[role])) {
      error = "ERROR: The input directory path is not found";
      return false;
    }
    if (!hasExtension(paths[role], contracts::kTrajectoryExtension)) {
      error = "ERROR: This input extension is invalid";
      return false;
    }
    names[role] = fileNameOf(paths[role]);
  }
  return true;
}

bool parseTrajectoryRows(std::istream& in, std::vector<TrajectoryRow>& rows) {
  std::string line;
  while (std::getline(in, line)) {
    if (isCommentLine(line)) continue;
    TrajectoryRow row;
    if (!parseTrajectoryRow(splitFields(line), row)) return false;
    rows.push_back(row);
  }
  return true;
}

bool rowsWithinAxes(const std::vector<TrajectoryRow>& rows, size_t firstRow,
                    const AxisLimits& limits) {
  for (size_t k = firstRow; k < rows.size(); ++k) {
    const TrajectoryRow& row = rows[k];
    if (!withinAxis(row.i, limits.maxX) || !withinAxis(row.j, limits.maxY) ||
        !withinAxis(row.m, limits.maxX) || !withinAxis(row.n, limits.maxY)) {
      return false;
    }
  }
  return true;
}

bool readTrajectoryFile(const std::string& path, const AxisLimits& limits,
                        std::vector<TrajectoryRow>& rows, std::string& error) {
  std::ifstream file;
  if (!openTextFile(path, file)) {
    error = "ERROR: Failed to read the file";
    return false;
  }
  // Remembers where this file's rows begin: with 100 rows already in the vector, the range check
  // starts at index 100 and does not repeat the earlier ones.
  const size_t firstRow = rows.size();
  const bool parsed = parseTrajectoryRows(file, rows);
  // Must come before the test of parsed: a read error also ends the getline loop, and parsing then
  // reports success although the rest of the file was not seen.
  if (file.bad()) {
    error = "ERROR: Failed to read the file";
    return false;
  }
  if (!parsed) {
    error = "ERROR: Trajectory data format is invalid";
    return false;
  }
  if (!rowsWithinAxes(rows, firstRow, limits)) {
    error = "ERROR: This value of axis is out of range";
    return false;
  }
  return true;
}

}  // namespace mapchain
