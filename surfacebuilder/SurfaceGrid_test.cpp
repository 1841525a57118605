/*
 * Checks the building, smoothing and filling of the depth grid, mostly at its full size of 54 rows
 * by 72 columns. The tests start from flat grids, because smoothing and depth creation change the
 * grid in place, and most compare single cells with values worked out by hand. The table of depth
 * cases instead puts the expected raw depth into a second grid and runs smoothDepths on it, so its
 * verdict depends on the smoothing tests holding.
 */
#include "SurfaceGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using surface::kGridCols;
using surface::kGridRows;

std::unique_ptr<common::SurfaceGrid> zeroGrid() {
  return surface::initialiseGrid(kGridRows, kGridCols);
}

TEST(InitialiseGrid, IsFlatWithTextureRunningFromZeroToOne) {
  auto grid = zeroGrid();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->rows(), 54u);
  EXPECT_EQ(grid->cols(), 72u);
  // The last cell: x is the column and y the row, so swapped indices would show at once.
  const common::SurfacePoint& p = grid->point(53, 71);
  EXPECT_EQ(p.x, 71.0f);
  EXPECT_EQ(p.y, 53.0f);
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_EQ(grid->texCoord(0, 0).u, 0.0f);
  EXPECT_EQ(grid->texCoord(0, 0).v, 0.0f);
  // The step is the single-precision reciprocal, multiplied afterwards.
  EXPECT_EQ(grid->texCoord(7, 5).u, 5.0f * (1.0f / 71.0f));
  EXPECT_EQ(grid->texCoord(7, 5).v, 7.0f * (1.0f / 53.0f));
  // 71 * (1.0f / 71.0f) may miss 1 by a rounding step, hence the tolerance here and exact equality
  // above.
  EXPECT_NEAR(grid->texCoord(53, 71).u, 1.0f, 1e-6);
  EXPECT_NEAR(grid->texCoord(53, 71).v, 1.0f, 1e-6);
}

// The weights are 0.25 for the cell, 0.125 for its sides and 0.0625 for its corners, and cells are
// visited row by row from the left. So (9,10) gets 0.125 * 16 from below plus 0.125 * 1 from the
// new (9,9), which is 2.125. The values are exact binary fractions, so plain equality works, and a
// change of visiting order breaks the test.
TEST(SmoothDepths, InteriorPassReadsValuesAlreadySmoothed) {
  auto grid = zeroGrid();
  grid->point(10, 10).z = 16.0f;
  surface::smoothDepths(*grid);
  // A filter writing into a separate buffer would give 1, 2, 2 and 4.
  EXPECT_EQ(grid->point(9, 9).z, 1.0f);
  EXPECT_EQ(grid->point(9, 10).z, 2.125f);
  EXPECT_EQ(grid->point(10, 9).z, 2.265625f);
  EXPECT_EQ(grid->point(10, 10).z, 4.6904296875f);
}

TEST(SmoothDepths, CornersAreBlendedByRowAndColumnPass) {
  auto grid = zeroGrid();
  grid->point(0, 0).z = 10.0f;
  surface::smoothDepths(*grid);
  // Interior: z(1,1) = 0.0625 * 10. Rows: z(0,0) = 0.4 * 10, z(0,1) = 0.6 * z(1,1).
  // Columns: z(0,0) = 0.6 * z(0,1) + 0.4 * 4, z(1,0) = 0.6 * z(1,1).
  EXPECT_FLOAT_EQ(grid->point(1, 1).z, 0.625f);
  EXPECT_FLOAT_EQ(grid->point(0, 1).z, 0.375f);
  EXPECT_FLOAT_EQ(grid->point(1, 0).z, 0.375f);
  EXPECT_FLOAT_EQ(grid->point(0, 0).z, 1.825f);
}

TEST(SmoothDepths, FarEdgesAndGridsOfTwoRowsAreBlendedToo) {
  // The far corner mirrors the near one.
  auto grid = zeroGrid();
  grid->point(53, 71).z = 10.0f;
  surface::smoothDepths(*grid);
  EXPECT_FLOAT_EQ(grid->point(52, 70).z, 0.625f);
  EXPECT_FLOAT_EQ(grid->point(53, 70).z, 0.375f);
  EXPECT_FLOAT_EQ(grid->point(52, 71).z, 0.375f);
  EXPECT_FLOAT_EQ(grid->point(53, 71).z, 1.825f);

  // Two rows have no interior; the row pass still blends them: the last row first, then
  // the first row from the last row's new value.
  auto thin = surface::initialiseGrid(2, 3);
  ASSERT_TRUE(thin);
  // Row 1 stays 0, so it becomes 0.6 * 10 = 6, and row 0 then 0.6 * 6 + 0.4 * 10 = 7.6. The column
  // pass changes nothing, as the cells of a row are equal.
  for (uint32_t j = 0; j < 3; ++j) thin->point(0, j).z = 10.0f;
  surface::smoothDepths(*thin);
  for (uint32_t j = 0; j < 3; ++j) {
    EXPECT_FLOAT_EQ(thin->point(1, j).z, 6.0f) << j;
    EXPECT_FLOAT_EQ(thin->point(0, j).z, 7.6f) << j;
  }
}

struct Placement {
  float u;
  float v;
  float z;
};

// Pairs vertex and texture coordinate by index. x and y stay 0, so only u and v can decide which
// cell a depth lands in.
surface::ReceivedMesh meshOf(const std::vector<Placement>& placements, float depthMin,
                             float depthMax) {
  surface::ReceivedMesh mesh;
  for (const Placement& p : placements) {
    mesh.vertices.push_back({0.0f, 0.0f, p.z});
    mesh.texCoords.push_back({p.u, p.v});
  }
  mesh.depthMin = depthMin;
  mesh.depthMax = depthMax;
  return mesh;
}

struct DepthCase {
  const char* what;
  std::vector<Placement> placements;
  float depthMin;
  float depthMax;
  int row;  // the one cell expected to be filled, -1 for none
  int col;
  float scaled;  // its value before smoothing
};

// The filled cell is row v * 54 and column u * 72, cut to whole numbers: 0.999 * 54 = 53.9 gives
// row 53, while 1.0 gives 54 and falls outside. A v of -0.001 must be refused before cutting, or
// it would land in row 0. The depth becomes z * 50 / (max - min), without subtracting the minimum:
// 1 * 50 / (3 - -2) = 10.
TEST(CreateDepths, PlacesScalesAndSmoothsVertexDepths) {
  const std::vector<DepthCase> cases = {
      {"negative minimum shifts the range", {{0.5f, 0.5f, 1.0f}}, -2.0f, 3.0f, 27, 36, 10.0f},
      {"positive range", {{0.5f, 0.5f, 1.0f}}, 1.0f, 3.0f, 27, 36, 25.0f},
      {"sign of a depth is kept", {{0.5f, 0.5f, -1.0f}}, 1.0f, 3.0f, 27, 36, -25.0f},
      {"v just below one is the last row", {{0.0f, 0.999f, 2.0f}}, 0.0f, 2.0f, 53, 0, 50.0f},
      {"u just below one is the last column", {{0.999f, 0.0f, 2.0f}}, 0.0f, 2.0f, 0, 71, 50.0f},
      {"v of one lies outside", {{0.5f, 1.0f, 2.0f}}, 0.0f, 2.0f, -1, -1, 0.0f},
      {"u of one lies outside", {{1.0f, 0.5f, 2.0f}}, 0.0f, 2.0f, -1, -1, 0.0f},
      {"negative u lies outside", {{-0.5f, 0.5f, 2.0f}}, 0.0f, 2.0f, -1, -1, 0.0f},
      {"slightly negative v lies outside", {{0.5f, -0.001f, 2.0f}}, 0.0f, 2.0f, -1, -1, 0.0f},
      {"later vertex wins its cell",
       {{0.5f, 0.5f, 1.0f}, {0.501f, 0.501f, 2.0f}},
       0.0f,
       2.0f,
       27,
       36,
       50.0f},
      {"no depth range gives a flat surface", {{0.5f, 0.5f, 1.0f}}, 1.0f, 1.0f, -1, -1, 0.0f},
      {"empty mesh gives a flat surface", {}, 0.0f, 1.0f, -1, -1, 0.0f},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto grid = zeroGrid();
    // Vertices outside the grid, an empty mesh and an empty depth range still count as success;
    // they only leave the surface flat.
    ASSERT_TRUE(surface::createDepths(*grid, meshOf(c.placements, c.depthMin, c.depthMax), 50.0f));
    auto expected = zeroGrid();
    if (c.row >= 0) expected->point(c.row, c.col).z = c.scaled;
    surface::smoothDepths(*expected);
    for (uint32_t i = 0; i < kGridRows; ++i) {
      for (uint32_t j = 0; j < kGridCols; ++j) {
        ASSERT_FLOAT_EQ(grid->point(i, j).z, expected->point(i, j).z)
            << "row " << i << " column " << j;
      }
    }
  }
}

// The old 7 must be gone before smoothing runs, otherwise a blurred rest of it would remain around
// (5,5).
TEST(CreateDepths, ClearsDepthsOfAnEarlierSurface) {
  auto grid = zeroGrid();
  grid->point(5, 5).z = 7.0f;
  ASSERT_TRUE(surface::createDepths(*grid, meshOf({}, 0.0f, 1.0f), 50.0f));
  EXPECT_EQ(grid->point(5, 5).z, 0.0f);
}

TEST(CreateDepths, RefusesMeshWithoutOneTextureCoordinatePerVertex) {
  surface::ReceivedMesh mesh = meshOf(std::vector<Placement>(9, {0.5f, 0.5f, 1.0f}), 0.0f, 1.0f);
  // Makes ten vertices against nine texture coordinates.
  mesh.vertices.push_back({0.0f, 0.0f, 1.0f});
  auto grid = zeroGrid();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(surface::createDepths(*grid, mesh, 50.0f));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Z coordinate creation failed\n");
}

}  // namespace
