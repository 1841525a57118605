/*
 * Prints one world as text into a PendingFile: a fixed frame of nodes around the offsets, the
 * grid's size and heights, and the texture address. The stream has to be tested before the first
 * line is written. The results of the fprintf calls are not looked at one by one; commit() at the
 * end decides between success and the error message.
 */
#include "VrmlWorldWriter.h"

#include <cstdio>

#include "atomicfile/AtomicFile.h"
#include "common/Console.h"

namespace mapchain {

bool writeVrmlWorld(const std::string& path, const HeightGrid& grid, float xOffset, float yOffset,
                    const std::string& textureUrl) {
  atomicfile::PendingFile pending(path);
  std::FILE* file = pending.stream();
  if (file == nullptr) {
    common::writeLine("ERROR: Can't create output file of GridExporter");
    return false;
  }
  std::fprintf(file, "#VRML V2.0 utf8\n");
  std::fprintf(file, "Transform {\n");
  std::fprintf(file, "  translation %.6f %.6f 0\n", xOffset, yOffset);
  // A quarter turn about x, in radians: the heights, which ElevationGrid raises along y, then
  // point along z, and the rows run towards negative y. VRML applies the translation after the
  // rotation, so both offsets lie in the turned grid's plane.
  std::fprintf(file, "  rotation 1 0 0 1.5708\n");
  std::fprintf(file, "  children [\n");
  std::fprintf(file, "    Shape {\n");
  std::fprintf(file, "      geometry ElevationGrid {\n");
  std::fprintf(file, "        xDimension %d\n", grid.xDimension());
  std::fprintf(file, "        zDimension %d\n", grid.zDimension());
  std::fprintf(file, "        xSpacing 1\n");
  std::fprintf(file, "        zSpacing 1\n");
  std::fprintf(file, "        height [\n");
  // One row per line; the separating comma opens every height but the very first, so
  // the rows after the first begin with it.
  for (int z = 0; z < grid.zDimension(); ++z) {
    std::fprintf(file, "          ");
    for (int x = 0; x < grid.xDimension(); ++x) {
      // x runs fastest, as ElevationGrid expects. With 3 columns and 2 rows the lines read a,b,c
      // and ,d,e,f; VRML treats commas as white space.
      std::fprintf(file, (x == 0 && z == 0) ? "%.6f" : ",%.6f", grid.at(x, z));
    }
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "        ]\n");
  std::fprintf(file, "      }\n");
  std::fprintf(file, "      appearance Appearance {\n");
  std::fprintf(file, "        material Material {}\n");
  std::fprintf(file, "        texture ImageTexture {\n");
  std::fprintf(file, "        url \"%s\"\n", textureUrl.c_str());
  std::fprintf(file, "        }\n");
  std::fprintf(file, "      }\n");
  std::fprintf(file, "    }\n");
  std::fprintf(file, "  ]\n");
  std::fprintf(file, "}\n");
  if (!pending.commit()) {
    common::writeLine("ERROR: Can't create output file of GridExporter");
    return false;
  }
  return true;
}

}  // namespace mapchain
