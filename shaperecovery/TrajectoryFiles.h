// The trajectory files of a run, one per view ("TrajectDataNNL.ijmnxyz" and so on), and
// the file number rule the run's OBJ file shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shaperecovery/TrajectData.h"

namespace recovery {

// Written into a path list entry for a file that could not be created.
extern const char* const kFileCreationError;

// The file number as the names carry it: the unsigned 32-bit value of the sign-extended
// number, at least two digits (7 -> "07", 123 -> "123", -1 -> "4294967295").
std::string fileNumberText(int16_t fileNumber);

// directory + "TrajectData" + number + letter (L, C, R for views 0, 1, 2) + ".ijmnxyz".
std::string trajectoryFilePath(const std::string& directory, int16_t fileNumber, int view);

// The three header lines and one "%d %d %d %d %.6f %.6f %.6f" line per record.
std::string trajectoryFileText(const IJMNXYZ* records, int count);

// Writes the files of views 0, 1 and 2. Entry v of the result is the path of view v's
// file, or kFileCreationError after "ERROR: Can't create Traject Data" when the file
// cannot be created; the other views are written all the same.
std::array<std::string, 3> writeTrajectoryFiles(const std::string& directory, int16_t fileNumber,
                                                const TrajectData& data, int count);

}  // namespace recovery
