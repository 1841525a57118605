// One conversion of a map: every section's mesh becomes a height grid that agrees in
// orientation, mean and spread with the grid before it, placed by the accumulated
// offsets, and is written as a VRML world with its JPEG texture.
#pragma once

#include <array>
#include <string>

#include "HeightGrid.h"
#include "MapInputs.h"

namespace mapchain {

// The fixed output directory, in the working directory.
constexpr const char* kMapDirectory = "VRML";

class MapConverter {
 public:
  // Writes "3DMap<stamp><NN>.jpg" and "3DMap<stamp><NN>.wrl" for every section into
  // outputDirectory (created when missing). False after the first failure, whose
  // message is printed; a failed run leaves none of its files (nor the directory, when it
  // made it), while files of earlier runs stay.
  bool convert(const MapInputs& inputs, const std::string& outputDirectory = kMapDirectory);

  // Results of the last run, for inspection.
  const std::string& runStamp() const { return m_runStamp; }
  const HeightGrid& workingGrid(size_t section) const { return m_working[section]; }
  const GridStats& stats(size_t section) const { return m_stats[section]; }

 private:
  // Raster, crop, smoothing and statistics of one section.
  void buildGrid(const MeshSection& section, size_t s);
  // Mirroring, scaling and placement of section s against section s - 1.
  void adjustToPrevious(size_t s, const CalcResult& link);

  std::string m_runStamp;
  std::array<HeightGrid, kMaxSections> m_raster;
  std::array<HeightGrid, kMaxSections> m_working;
  std::array<GridStats, kMaxSections> m_stats{};
  float m_xOffset = 0.0f;
  float m_yOffset = 0.0f;
};

}  // namespace mapchain
