/*
 * Brings the heights of neighbouring map sections onto a common footing. A section's vertices are
 * dropped into a raster by texture coordinate, the raster is cropped to its filled cells, and the
 * result is smoothed. Mean and standard deviation then let one grid be compared with its
 * neighbour, mirrored if it runs the other way, and stretched to the neighbour's spread. A height
 * of exactly 0 stands for an empty cell when cropping.
 */
#include "HeightGrid.h"

#include <algorithm>
#include <cmath>

namespace mapchain {

// Clears the whole storage, not just the cells of the new dimensions. The storage is not resized
// here, so the dimensions must fit in it.
void HeightGrid::reset(int xDimension, int zDimension) {
  m_xDimension = xDimension;
  m_zDimension = zDimension;
  std::fill(m_heights.begin(), m_heights.end(), 0.0f);
}

// Texture coordinates and vertices are paired by index up to the shorter list. u and v must lie in
// 0 to 1; the product is cut down to a whole cell, so only u = 1 reaches the last column.
void rasterizeSection(const MeshSection& section, HeightGrid& raster) {
  raster.reset(kRasterColumns, kRasterRows);
  const size_t count = std::min(section.texCoords.size(), section.vertices.size());
  for (size_t i = 0; i < count; ++i) {
    const int x = static_cast<int>(section.texCoords[i].u * static_cast<float>(kRasterColumns - 1));
    const int z = static_cast<int>(section.texCoords[i].v * static_cast<float>(kRasterRows - 1));
    // When several vertices fall into one cell, the last one stays.
    raster.at(x, z) = section.vertices[i].z;
  }
}

// working must be a different grid from raster, since reset clears it before the copy. Content in
// columns 3 to 7 gives a width of 5.
void cropToContent(const HeightGrid& raster, HeightGrid& working) {
  // The bounds start inside out, so the first filled cell sets all four, and right stays -1 if
  // there is none.
  int left = raster.xDimension(), right = -1, top = raster.zDimension(), bottom = -1;
  for (int z = 0; z < raster.zDimension(); ++z) {
    for (int x = 0; x < raster.xDimension(); ++x) {
      if (raster.at(x, z) == 0.0f) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, z);
      bottom = std::max(bottom, z);
    }
  }
  if (right < 0) {
    // An empty raster becomes a single cell of height 0, so later steps still have a grid to work
    // on.
    working.reset(1, 1);
    return;
  }
  working.reset(right - left + 1, bottom - top + 1);
  for (int z = 0; z < working.zDimension(); ++z) {
    for (int x = 0; x < working.xDimension(); ++x) working.at(x, z) = raster.at(left + x, top + z);
  }
}

void smoothGrid(HeightGrid& grid) {
  const int columns = grid.xDimension();
  const int rows = grid.zDimension();
  auto h = [&grid](int x, int z) { return static_cast<double>(grid.at(x, z)); };
  // The grid is smoothed in place, so the row above and the cell to the left already hold new
  // values. Changing the direction of the loops changes the result.
  for (int z = 1; z <= rows - 2; ++z) {
    for (int x = 1; x <= columns - 2; ++x) {
      // The neighbours summed before they are weighed: this order of the sums makes the
      // map's bits.
      const double diagonals =
          h(x - 1, z - 1) + h(x + 1, z - 1) + h(x - 1, z + 1) + h(x + 1, z + 1);
      const double edges = h(x, z - 1) + h(x - 1, z) + h(x + 1, z) + h(x, z + 1);
      grid.at(x, z) =
          static_cast<float>(diagonals * contracts::kKernelCorner + edges * contracts::kKernelEdge +
                             h(x, z) * contracts::kKernelCentre);
    }
  }
  // Border cells are blended with their inner neighbour, rows first and then columns, so corners
  // are blended twice. The size checks keep that neighbour inside the grid.
  if (rows >= 2) {
    for (int x = 0; x < columns; ++x) {
      grid.at(x, rows - 1) = contracts::blendBorder(grid.at(x, rows - 2), grid.at(x, rows - 1));
      grid.at(x, 0) = contracts::blendBorder(grid.at(x, 1), grid.at(x, 0));
    }
  }
  if (columns >= 2) {
    for (int z = 0; z < rows; ++z) {
      grid.at(0, z) = contracts::blendBorder(grid.at(1, z), grid.at(0, z));
      grid.at(columns - 1, z) =
          contracts::blendBorder(grid.at(columns - 2, z), grid.at(columns - 1, z));
    }
  }
}

// Keeps a running mean and population variance in one pass. Heights 1 and 3 give mean 2, deviation
// 1 and variance 0 * 1 / 2 + 1 / 1 = 1. A grid without cells gives 0 for both results.
GridStats computeStats(const HeightGrid& grid) {
  float mean = 0.0f;
  float variance = 0.0f;
  int n = 0;
  for (int z = 0; z < grid.zDimension(); ++z) {
    for (int x = 0; x < grid.xDimension(); ++x) {
      const float h = grid.at(x, z);
      ++n;
      const float count = static_cast<float>(n);
      mean = (mean * (count - 1.0f) + h) / count;
      // The first cell has no spread yet, and count - 1 would divide by zero.
      if (n > 1) {
        const float deviation = h - mean;
        variance = variance * (count - 1.0f) / count + deviation * deviation / (count - 1.0f);
      }
    }
  }
  GridStats stats;
  stats.mean = mean;
  stats.standardDeviation = std::sqrt(variance);
  return stats;
}

// Cuts towards zero, so 4.5 gives 4 and -4.5 gives -4.
int cellShift(float offset) {
  // Converting a float outside int's range is undefined, and such a shift finds no partner.
  constexpr float kBeyondRaster = 2.0f * kRasterColumns;
  // The test is written as a negated range so that NaN, which fails both comparisons, also takes
  // this way out.
  if (!(offset > -kBeyondRaster && offset < kBeyondRaster)) return static_cast<int>(kBeyondRaster);
  return static_cast<int>(offset);
}

// Counts, over the cells where the shifted grid overlaps previous, how often both lie on the same
// side of their own mean. With 40 agreeing and 60 disagreeing it returns true; a tie or no overlap
// gives false.
bool runsOpposite(const HeightGrid& grid, float mean, const HeightGrid& previous,
                  float previousMean, int dx, int dz) {
  long agreeing = 0, disagreeing = 0;
  for (int z = 0; z < grid.zDimension(); ++z) {
    for (int x = 0; x < grid.xDimension(); ++x) {
      if (!previous.contains(x + dx, z + dz)) continue;
      const bool previousAbove = previous.at(x + dx, z + dz) - previousMean >= 0.0f;
      const bool above = grid.at(x, z) - mean >= 0.0f;
      if (previousAbove == above) {
        ++agreeing;
      } else {
        ++disagreeing;
      }
    }
  }
  return agreeing < disagreeing;
}

// Around a mean of 2 a height of 5 becomes -1. Distances from the mean stay the same, so the
// standard deviation still holds afterwards.
void mirrorAboutMean(HeightGrid& grid, float mean) {
  for (int z = 0; z < grid.zDimension(); ++z) {
    for (int x = 0; x < grid.xDimension(); ++x) grid.at(x, z) = (mean - grid.at(x, z)) + mean;
  }
}

// own must describe grid as it is now. From mean 2 and deviation 1 to mean 10 and deviation 3, the
// scale is 3 and a height of 3 becomes 13. A flat grid takes scale 0, which avoids the division
// and sets every cell to the target's mean.
float matchSpread(HeightGrid& grid, const GridStats& own, const GridStats& target) {
  const float scale =
      own.standardDeviation == 0.0f ? 0.0f : target.standardDeviation / own.standardDeviation;
  for (int z = 0; z < grid.zDimension(); ++z) {
    for (int x = 0; x < grid.xDimension(); ++x) {
      grid.at(x, z) = (grid.at(x, z) - own.mean) * scale + target.mean;
    }
  }
  return scale;
}

}  // namespace mapchain
