// Reading the depth and texture values of a shape file (".ftv") into a surface grid.
#pragma once

#include <string>

#include "common/SurfaceGrid.h"

namespace display {

// Reads every data line ("d", "u" or "v" followed by row, column and value) of the file
// into the grid; all other lines are ignored, and values no line sets are kept. Lines
// naming a row or column outside the grid are skipped. Fails when the file cannot be
// opened or a data line does not hold three fields; the grid may then hold a part of the
// file, so the caller decides what it shows.
bool readShapeFile(const std::string& path, common::SurfaceGrid& grid);

}  // namespace display
