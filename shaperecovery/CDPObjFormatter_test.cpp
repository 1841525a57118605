#include "shaperecovery/CDPObjFormatter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace recovery {

namespace {

struct GridPoint {
  int m, n;
  float z;
};

// The formatter sized as in a run, with view 1 holding one record per point: its
// position in the view is its reference pixel and its 3D point is (m, n, z).
struct FormatterFixture {
  cv::Mat grid = cv::Mat(90, 120, CV_8UC3);
  TrajectData data{3};
  CDPObjFormatter formatter;
  OBJ_MESH::Mesh mesh;

  void build(const std::vector<GridPoint>& points) {
    ASSERT_TRUE(data.Malloc(static_cast<int>(points.size())));
    for (size_t k = 0; k < points.size(); ++k) {
      const GridPoint& p = points[k];
      data.buffer(1)[k] = IJMNXYZ{p.m, p.n, p.m, p.n, float(p.m), float(p.n), p.z};
    }
    formatter.setImageSize(grid, grid);
    formatter.buildGrid(data, 1, static_cast<int>(points.size()));
    mesh.reset();
    ASSERT_TRUE(formatter.createMesh(mesh));
  }
};

TEST(CDPObjFormatter, FourPixelsMakeOneQuadWrittenByteForByte) {
  FormatterFixture f;
  f.build({{10, 20, 100}, {11, 20, 102}, {10, 21, 104}, {11, 21, 106}});
  EXPECT_EQ(f.formatter.gridWidth(), 120);
  EXPECT_EQ(f.mesh.faceCount(), 1);
  EXPECT_EQ(f.mesh.faceType(0), OBJ_MESH::kQuad);
  // Every vertex takes the smoothed depth 103, the mean, and so ends at depth 0.
  EXPECT_EQ(f.mesh.objText(),
            "# Created by AWOFormatter\n\nmtllib c1_0.mtl\n\n"
            "v 0.500000 0.500000 0.000000\n"
            "v -0.500000 0.500000 0.000000\n"
            "v 0.500000 -0.500000 0.000000\n"
            "v -0.500000 -0.500000 0.000000\n"
            "# 4 vertices\n\n"
            "vt 0.083333 0.222222\n"
            "vt 0.091667 0.222222\n"
            "vt 0.083333 0.233333\n"
            "vt 0.091667 0.233333\n"
            "# 4 vertices\n\n"
            "g obj1\nusemtl mat1\n"
            "f 1/1 3/3 4/4 2/2\n");
  EXPECT_TRUE(f.mesh.built());
  EXPECT_EQ(f.mesh.extent(), 1.0f);
  EXPECT_EQ(f.mesh.depthMaximum(), 0.0f);
}

TEST(CDPObjFormatter, CellsWithThreeCornersMakeTrianglesFewerMakeNothing) {
  struct Case {
    std::vector<GridPoint> points;
    int faces;
    int corners;
  };
  const Case cases[] = {
      {{{30, 40, 1}, {30, 41, 1}, {31, 41, 1}}, 1, 3},
      {{{30, 40, 1}, {31, 40, 1}, {31, 41, 1}}, 1, 3},
      {{{30, 40, 1}, {31, 41, 1}}, 0, 0},
      {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, 1, 4},  // a border cell, not smoothed
      {{{118, 88, 1}, {119, 88, 1}, {119, 89, 1}}, 1, 3},
  };
  for (const Case& c : cases) {
    FormatterFixture f;
    f.build(c.points);
    ASSERT_EQ(f.mesh.faceCount(), c.faces) << c.points.size();
    if (c.faces == 0) {
      const std::string text = f.mesh.objText();
      EXPECT_EQ(text.substr(text.size() - 19), "g obj1\nusemtl mat1\n");
      continue;
    }
    EXPECT_EQ(f.mesh.faceCornerCount(0), c.corners);
    EXPECT_EQ(f.mesh.faceType(0), c.corners == 3 ? OBJ_MESH::kTriangle : OBJ_MESH::kQuad);
  }
  // Corners in cell order (c, r), (c, r + 1), (c + 1, r + 1), (c + 1, r), skipping empty ones.
  FormatterFixture f;
  f.build({{30, 40, 1}, {31, 40, 1}, {31, 41, 1}});
  EXPECT_EQ(f.mesh.faceCorner(0, 0), 0);
  EXPECT_EQ(f.mesh.faceCorner(0, 1), 2);
  EXPECT_EQ(f.mesh.faceCorner(0, 2), 1);
}

TEST(CDPObjFormatter, SmoothingAveragesTheUnsmoothedWindowIntoCornerZero) {
  // A full grid at depth 100 with one point at 296 in the middle.
  std::vector<GridPoint> points;
  for (int n = 0; n < 90; ++n)
    for (int m = 0; m < 120; ++m) points.push_back({m, n, (m == 60 && n == 45) ? 296.0f : 100.0f});
  FormatterFixture f;
  f.build(points);
  // Cell (45, 60) sees the spike in all four cells that hold it: (196 * 100 + 4 * 196) / 196.
  EXPECT_EQ(f.formatter.cell(45, 60).points[0].z, 104.0f);
  // Cell (48, 63) sees it once: (195 * 100 + 296) / 196.
  EXPECT_EQ(f.formatter.cell(48, 63).points[0].z, (195 * 100.0f + 296.0f) / 196.0f);
  // Only corner 0 is smoothed, and the cells outside the inner region keep their depth.
  EXPECT_EQ(f.formatter.cell(45, 59).points[3].z, 296.0f);
  EXPECT_EQ(f.formatter.cell(2, 2).points[0].z, 100.0f);
  EXPECT_EQ(f.formatter.cell(88, 118).points[0].z, 100.0f);
  // The spike's vertex ends with the corner-0 depth of its own cell.
  EXPECT_EQ(f.formatter.point(45 * 120 + 60).z, 104.0f);
  EXPECT_EQ(f.mesh.faceCount(), 119 * 89);
  EXPECT_EQ(f.mesh.vertexCount(), 10800);
  EXPECT_EQ(f.mesh.vertexCapacity(), 15002);  // grown twice: 5001 + 5000, 10002 + 5000
}

TEST(CDPObjFormatter, SmoothingMatchesTheWindowSumsInTheirOrder) {
  // Random depths with holes; the expected corner-0 depth is summed cell by cell in the
  // order window row, window column, corner, skipping missing depths.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> depth(50.0f, 150.0f);
  std::bernoulli_distribution hole(0.3);
  std::vector<GridPoint> points;
  std::vector<float> nodeDepth(120 * 90, -1.0f);
  for (int n = 0; n < 90; ++n)
    for (int m = 0; m < 120; ++m) {
      if (hole(random)) continue;
      points.push_back({m, n, depth(random)});
      nodeDepth[n * 120 + m] = points.back().z;
    }
  FormatterFixture f;
  f.build(points);
  const auto cornerDepth = [&](int r, int c, int l) {
    const int dx[4] = {0, 0, 1, 1}, dy[4] = {0, 1, 1, 0};
    return nodeDepth[(r + dy[l]) * 120 + c + dx[l]];
  };
  for (int r = 3; r <= 85; ++r)
    for (int c = 3; c <= 115; ++c) {
      float sum = 0.0f;
      int values = 0;
      for (int wr = r - 3; wr <= r + 3; ++wr)
        for (int wc = c - 3; wc <= c + 3; ++wc)
          for (int l = 0; l < 4; ++l) {
            const float z = cornerDepth(wr, wc, l);
            if (z == -1.0f) continue;
            sum += z;
            ++values;
          }
      ASSERT_EQ(f.formatter.cell(r, c).points[0].z, sum / float(values)) << r << "," << c;
    }
}

TEST(CDPObjFormatter, VerticesAreTheMeanMinusEachPoint) {
  FormatterFixture f;
  std::vector<GridPoint> points;
  for (int n = 30; n < 40; ++n)
    for (int m = 50; m < 62; ++m) points.push_back({m, n, 90.0f + float(m % 3)});
  f.build(points);
  ASSERT_EQ(f.mesh.vertexCount(), 120);
  ASSERT_EQ(f.mesh.uvCount(), 120);
  double sumX = 0, sumY = 0;
  float smallest = 1e9f, largest = -1e9f, depthMin = 1e9f, depthMax = -1e9f;
  for (int k = 0; k < 120; ++k) {
    const OBJ_MESH::Vertex v = f.mesh.vertex(k);
    sumX += v.x;
    sumY += v.y;
    // The point lies opposite its vertex across the centre (55.5, 34.5).
    EXPECT_FLOAT_EQ(v.x, 55.5f - float(points[k].m));
    EXPECT_FLOAT_EQ(v.y, 34.5f - float(points[k].n));
    smallest = std::min({smallest, v.x, v.y, v.z});
    largest = std::max({largest, v.x, v.y, v.z});
    depthMin = std::min(depthMin, v.z);
    depthMax = std::max(depthMax, v.z);
    EXPECT_FLOAT_EQ(f.mesh.uv(k).u, float(points[k].m) / 120.0f);
    EXPECT_FLOAT_EQ(f.mesh.uv(k).v, float(points[k].n) / 90.0f);
  }
  EXPECT_NEAR(sumX, 0.0, 1e-3);
  EXPECT_NEAR(sumY, 0.0, 1e-3);
  EXPECT_EQ(f.mesh.extent(), largest - smallest);
  EXPECT_EQ(f.mesh.depthMinimum(), depthMin);
  EXPECT_EQ(f.mesh.depthMaximum(), depthMax);
  EXPECT_EQ(f.mesh.faceCount(), 11 * 9);
}

TEST(CDPObjFormatter, FailedAppendEndsCreateMesh) {
  std::vector<GridPoint> points;
  for (int n = 0; n < 50; ++n)
    for (int m = 0; m < 120; ++m) points.push_back({m, n, 1.0f});
  FormatterFixture f;
  ASSERT_TRUE(f.data.Malloc(6000));
  for (size_t k = 0; k < points.size(); ++k) {
    f.data.buffer(1)[k] = IJMNXYZ{points[k].m, points[k].n, points[k].m, points[k].n, 0, 0, 1};
  }
  f.formatter.setImageSize(f.grid, f.grid);
  f.formatter.buildGrid(f.data, 1, 6000);
  OBJ_MESH::Mesh limited(5000);
  limited.reset();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f.formatter.createMesh(limited));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't heap in function AddVertex\n");
  EXPECT_EQ(limited.vertexCount(), 5000);
  EXPECT_FALSE(limited.built());
}

TEST(CDPObjFormatter, MissingBufferPlacesZeroRecords) {
  TrajectData empty(3);
  CDPObjFormatter formatter;
  const cv::Mat grid(90, 120, CV_8UC3);
  formatter.setImageSize(grid, grid);
  formatter.buildGrid(empty, 3, 2);
  EXPECT_EQ(formatter.pointCount(), 2);
  EXPECT_EQ(formatter.cell(0, 0).cornerCount, 1);
  EXPECT_EQ(formatter.cell(0, 0).vertexIndices[0], 1);
}

}  // namespace

}  // namespace recovery
