// The VRML 2.0 world of one map section: a single textured ElevationGrid placed by the
// accumulated offsets.
#pragma once

#include <string>

#include "HeightGrid.h"

namespace mapchain {

// Writes the world file; prints "ERROR: Can't create output file of GridExporter" and
// returns false when it cannot be created or not be written completely.
bool writeVrmlWorld(const std::string& path, const HeightGrid& grid, float xOffset, float yOffset,
                    const std::string& textureUrl);

}  // namespace mapchain
