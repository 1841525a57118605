#include "HeightGrid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mapchain {

namespace {

HeightGrid gridOf(int columns, int rows, const std::vector<float>& heights) {
  HeightGrid grid;
  grid.reset(columns, rows);
  for (int z = 0; z < rows; ++z) {
    for (int x = 0; x < columns; ++x) grid.at(x, z) = heights[z * columns + x];
  }
  return grid;
}

TEST(HeightGridTest, CropKeepsTheRectangleOfNonZeroCells) {
  // Points at u = 0.25 and 0.5 fall on columns 29 and 59: 31 columns.
  MeshSection section;
  section.texCoords = {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.3f, 0.6f}, {0.4f, 0.7f}};
  section.vertices = {{0, 0, 1.0f}, {0, 0, 2.0f}, {0, 0, 3.0f}, {0, 0, 0.0f}};
  HeightGrid raster, working;
  rasterizeSection(section, raster);
  EXPECT_EQ(raster.at(29, 44), 1.0f);
  EXPECT_EQ(raster.at(59, 44), 2.0f);
  cropToContent(raster, working);
  EXPECT_EQ(working.xDimension(), 31);
  // Row 53 (v = 0.6) is the last with a non-zero height; the zero at v = 0.7 is empty.
  EXPECT_EQ(working.zDimension(), 53 - 44 + 1);
  EXPECT_EQ(working.at(0, 0), 1.0f);
  EXPECT_EQ(working.at(30, 0), 2.0f);
  EXPECT_EQ(working.at(int(0.3f * 119) - 29, 9), 3.0f);
}

TEST(HeightGridTest, RasterCornersAndOverwrites) {
  MeshSection section;
  section.texCoords = {{0, 0}, {1, 1}, {1, 1}};
  section.vertices = {{0, 0, 5.0f}, {0, 0, 6.0f}, {0, 0, 7.0f}};
  HeightGrid raster, working;
  rasterizeSection(section, raster);
  EXPECT_EQ(raster.at(0, 0), 5.0f);
  EXPECT_EQ(raster.at(119, 89), 7.0f);  // the later point wins
  cropToContent(raster, working);
  EXPECT_EQ(working.xDimension(), 120);
  EXPECT_EQ(working.zDimension(), 90);

  rasterizeSection(MeshSection{}, raster);
  cropToContent(raster, working);
  EXPECT_EQ(working.xDimension(), 1);
  EXPECT_EQ(working.zDimension(), 1);
  EXPECT_EQ(working.at(0, 0), 0.0f);
}

TEST(HeightGridTest, SmoothingFeedsReplacedCellsForward) {
  // A spike of 16 at (1, 1) of a 4 x 4 grid: (1, 1) becomes 4; (2, 1) then sees the new
  // 4 as its left neighbour (1/8) instead of 16.
  std::vector<float> heights(16, 0.0f);
  heights[1 * 4 + 1] = 16.0f;
  HeightGrid grid = gridOf(4, 4, heights);
  smoothGrid(grid);
  // Inner pass: (1,1)=4, (2,1)=0.5, (1,2)=4/8+0.5/16=0.53125, (2,2)=4/16+0.5/8+0.53125/8.
  const float inner22 = 0.25f + 0.0625f + 0.53125f / 8;
  // Blends: rows last/first, then columns first/last (corners get both).
  const float row3col2 = 0.6f * inner22;
  const float row0col1 = 0.6f * 4.0f;
  EXPECT_FLOAT_EQ(grid.at(2, 3), row3col2);
  EXPECT_FLOAT_EQ(grid.at(1, 0), row0col1);
  EXPECT_FLOAT_EQ(grid.at(0, 0), 0.6f * row0col1);
  EXPECT_FLOAT_EQ(grid.at(0, 1), 0.6f * 4.0f);
  EXPECT_FLOAT_EQ(grid.at(3, 2), 0.6f * inner22);
  EXPECT_FLOAT_EQ(grid.at(2, 2), inner22);
}

TEST(HeightGridTest, SmoothingOfSmallGrids) {
  // Constant grids stay constant whatever their size.
  for (auto [columns, rows] : {std::pair{1, 1}, {2, 1}, {1, 3}, {2, 2}, {5, 4}}) {
    HeightGrid grid = gridOf(columns, rows, std::vector<float>(columns * rows, 2.5f));
    smoothGrid(grid);
    for (int z = 0; z < rows; ++z) {
      for (int x = 0; x < columns; ++x)
        EXPECT_FLOAT_EQ(grid.at(x, z), 2.5f) << columns << "x" << rows;
    }
  }
  // 2 x 2 has no inner cell, only the blends: rows first, then columns.
  HeightGrid grid = gridOf(2, 2, {1, 2, 3, 4});
  smoothGrid(grid);
  const float r1[2] = {0.6f * 1 + 0.4f * 3, 0.6f * 2 + 0.4f * 4};
  const float r0[2] = {0.6f * r1[0] + 0.4f * 1, 0.6f * r1[1] + 0.4f * 2};
  EXPECT_FLOAT_EQ(grid.at(0, 0), 0.6f * r0[1] + 0.4f * r0[0]);
  EXPECT_FLOAT_EQ(grid.at(1, 0), 0.6f * grid.at(0, 0) + 0.4f * r0[1]);
  EXPECT_FLOAT_EQ(grid.at(0, 1), 0.6f * r1[1] + 0.4f * r1[0]);
}

TEST(HeightGridTest, StatisticsArePopulationMeanAndDeviation) {
  GridStats stats = computeStats(gridOf(2, 2, {1, 2, 3, 4}));
  EXPECT_FLOAT_EQ(stats.mean, 2.5f);
  EXPECT_FLOAT_EQ(stats.standardDeviation, std::sqrt(1.25f));
  stats = computeStats(gridOf(1, 1, {7}));
  EXPECT_EQ(stats.mean, 7.0f);
  EXPECT_EQ(stats.standardDeviation, 0.0f);
}

TEST(HeightGridTest, OrientationComparesSidesOfTheMeanOverTheOverlap) {
  // Sides of the mean: previous below, below, above, above; rising the same; falling
  // above, above, below, below.
  const HeightGrid previous = gridOf(4, 1, {1, 2, 3, 4});    // mean 2.5
  const HeightGrid rising = gridOf(4, 1, {10, 20, 30, 40});  // mean 25
  const HeightGrid falling = gridOf(4, 1, {40, 30, 20, 10});
  const HeightGrid level = gridOf(2, 1, {30, 30});  // at its mean 30: counts as above
  const struct {
    const HeightGrid& grid;
    float mean;
    int dx, dz;
    bool opposite;
  } cases[] = {
      {rising, 25, 0, 0, false},
      {falling, 25, 0, 0, true},
      {falling, 25, 4, 0, false},  // no overlap: never mirrored
      {falling, 25, 0, 1, false},
      {falling, 25, 2, 0, false},   // cells 0, 1 (above) meet 2, 3 (above)
      {falling, 25, -2, 0, false},  // cells 2, 3 (below) meet 0, 1 (below)
      {falling, 25, 1, 0, true},    // one pair agrees, two disagree
      {level, 30, 1, 0, false},     // meets 2 (below) and 3 (above): a tie keeps the grid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runsOpposite(c.grid, c.mean, previous, 2.5f, c.dx, c.dz), c.opposite)
        << c.grid.at(0, 0) << " dx " << c.dx << " dz " << c.dz;
  }
}

TEST(HeightGridTest, OffsetsBecomeCellShiftsTruncatedTowardZero) {
  const HeightGrid previous = gridOf(4, 1, {1, 2, 3, 4});
  const HeightGrid falling = gridOf(4, 1, {40, 30, 20, 10});
  const struct {
    float offset;
    int shift;
  } cases[] = {
      {0.0f, 0},    {1.9f, 1},     {-1.9f, -1},     {119.5f, 119},    {-119.5f, -119},
      {1e30f, 240}, {-1e30f, 240}, {INFINITY, 240}, {-INFINITY, 240}, {NAN, 240},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellShift(c.offset), c.shift) << c.offset;
    // Whatever the file holds, a shift off the raster meets no cell and mirrors nothing.
    if (std::abs(c.shift) >= kRasterColumns) {
      EXPECT_FALSE(
          runsOpposite(falling, 25, previous, 2.5f, cellShift(c.offset), cellShift(c.offset)));
    }
  }
}

TEST(HeightGridTest, MirrorAndSpreadMatching) {
  HeightGrid grid = gridOf(3, 1, {1, 2, 6});
  mirrorAboutMean(grid, 3.0f);
  EXPECT_EQ(grid.at(0, 0), 5.0f);
  EXPECT_EQ(grid.at(2, 0), 0.0f);

  const GridStats target{2.0f, 10.0f, 0.0f};
  HeightGrid spread = gridOf(3, 1, {-1, 0, 1});
  EXPECT_FLOAT_EQ(matchSpread(spread, {1.0f, 0.0f, 0.0f}, target), 2.0f);
  EXPECT_FLOAT_EQ(spread.at(0, 0), 8.0f);
  EXPECT_FLOAT_EQ(spread.at(2, 0), 12.0f);

  HeightGrid flat = gridOf(3, 1, {4, 4, 4});
  EXPECT_EQ(matchSpread(flat, {0.0f, 4.0f, 0.0f}, target), 0.0f);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(flat.at(x, 0), 10.0f);
}

}  // namespace

}  // namespace mapchain
