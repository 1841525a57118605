// Height grids of the map: the raster of a mesh on the 120 x 90 texture area, the crop to
// its content, the smoothing, the statistics and the adjustments to a neighbouring grid.
#pragma once

#include <vector>

#include "MapInputs.h"
#include "common/Contracts.h"

namespace mapchain {

constexpr int kRasterColumns = contracts::kWorkWidth;
constexpr int kRasterRows = contracts::kWorkHeight;

// xDimension columns by zDimension rows of heights in fixed room for the whole raster;
// cell (x, z) lives at z * xDimension + x.
class HeightGrid {
 public:
  HeightGrid() : m_heights(kRasterColumns * kRasterRows, 0.0f) {}

  // Sets the size and every height to 0.
  void reset(int xDimension, int zDimension);

  int xDimension() const { return m_xDimension; }
  int zDimension() const { return m_zDimension; }
  float& at(int x, int z) { return m_heights[z * m_xDimension + x]; }
  float at(int x, int z) const { return m_heights[z * m_xDimension + x]; }
  bool contains(int x, int z) const {
    return x >= 0 && x < m_xDimension && z >= 0 && z < m_zDimension;
  }

 private:
  int m_xDimension = 0;
  int m_zDimension = 0;
  std::vector<float> m_heights;
};

struct GridStats {
  float standardDeviation = 0.0f;
  float mean = 0.0f;
  float scale = 0.0f;  // applied to reach the previous grid's spread; 0 for the first
};

// Full 120 x 90 grid; each point sets cell (u * 119, v * 89) to its height, later points
// overwriting earlier ones. Texture coordinates must lie in [0, 1].
void rasterizeSection(const MeshSection& section, HeightGrid& raster);

// The smallest rectangle holding every non-zero cell; 1 x 1 of 0 when there is none.
void cropToContent(const HeightGrid& raster, HeightGrid& working);

// In place: a 3 x 3 weighted average of the inner cells (cells already replaced feed the
// later ones), then a blend of the last and first row and of the first and last column
// with their inner neighbours.
void smoothGrid(HeightGrid& grid);

// Mean and population standard deviation, accumulated in single precision.
GridStats computeStats(const HeightGrid& grid);

// An offset of the coefficient file as a shift in cells, truncated toward zero. Offsets
// beyond the raster, infinities and NaN give a shift that leaves no partner cell.
int cellShift(float offset);

// True when, over the cells of `grid` whose partner (x + dx, z + dz) lies in `previous`,
// more pairs lie on opposite sides of their grid's mean than on the same side.
bool runsOpposite(const HeightGrid& grid, float mean, const HeightGrid& previous,
                  float previousMean, int dx, int dz);

// Every height h becomes (mean - h) + mean.
void mirrorAboutMean(HeightGrid& grid, float mean);

// Brings the grid's spread and mean to `target`'s; returns the scale used (0 for a flat
// grid, which then takes the target mean everywhere).
float matchSpread(HeightGrid& grid, const GridStats& own, const GridStats& target);

}  // namespace mapchain
