/*
 * Writes small shape files into a test directory and reads them into an allocated grid, checking
 * which cells change. Reading lays values over what the grid already holds, so the tests look at
 * untouched cells as well as at those a line sets.
 */
#include "ShapeFileReader.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/TestSurface.h"
#include "tests/testing/TestFiles.h"

namespace display {

namespace {

class ShapeFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::testDirectory();
    // Drops the last character, as the paths below add their own slash.
    dir_.pop_back();
    ASSERT_TRUE(grid_.allocate());
  }

  std::string writeFile(const std::string& text) {
    const std::string path = dir_ + "/test.ftv";
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
  common::SurfaceGrid grid_;
};

TEST_F(ShapeFileReaderTest, ReadsAFileAsSurfaceBuilderWritesIt) {
  sdtest::writeShapeFiles(dir_);
  ASSERT_TRUE(readShapeFile(dir_ + "/3d_shape.ftv", grid_));
  EXPECT_NEAR(grid_.point(27, 36).z, 20.0f, 1e-5);
  EXPECT_NEAR(grid_.point(0, 0).z, sdtest::centralBump(0, 0), 1e-5);
  EXPECT_FLOAT_EQ(grid_.texCoord(0, 71).u, 1.0f);
  EXPECT_FLOAT_EQ(grid_.texCoord(53, 0).v, 1.0f);
  // x and y are not in the file: they stay column and row.
  EXPECT_FLOAT_EQ(grid_.point(53, 71).x, 71.0f);
  EXPECT_FLOAT_EQ(grid_.point(53, 71).y, 53.0f);
}

TEST_F(ShapeFileReaderTest, OnlyDataLinesCountAndUnsetValuesAreKept) {
  grid_.point(5, 5).z = 7.0f;
  const std::string path = writeFile(
      "# any header\r\n\r\nT elsewhere.png\r\nS 3 3\r\n"
      "d 1 2 4.5\r\nu 1 2 0.25\r\nv 1 2 0.75\r\n"
      "d 54 0 9.0\nd 0 72 9.0\nd -1 3 9.0\n"  // outside the grid: skipped
      "#3888 vertices\nanything else\n");
  ASSERT_TRUE(readShapeFile(path, grid_));
  EXPECT_FLOAT_EQ(grid_.point(1, 2).z, 4.5f);
  EXPECT_FLOAT_EQ(grid_.texCoord(1, 2).u, 0.25f);
  EXPECT_FLOAT_EQ(grid_.texCoord(1, 2).v, 0.75f);
  EXPECT_FLOAT_EQ(grid_.point(5, 5).z, 7.0f);
  // Rows and columns past the edge must not be moved to the nearest cell; row 54 would then have
  // put 9 here.
  EXPECT_FLOAT_EQ(grid_.point(53, 0).z, 0.0f);
  EXPECT_FLOAT_EQ(grid_.point(0, 71).z, 0.0f);
}

TEST_F(ShapeFileReaderTest, ADataLineWithoutThreeFieldsFailsTheReading) {
  // The first letter alone makes a data line, so "dummy" counts as one and fails, and "v" fails
  // for having no fields. The good line before it shows that one bad line is enough.
  for (const char* line : {"d 1 x 2.0\n", "u 1 2\n", "v\n", "d\n", "dummy\n", "d 1 2 z\n"}) {
    const std::string path = writeFile(std::string("d 0 0 1.0\n") + line + "d 0 1 1.0\n");
    EXPECT_FALSE(readShapeFile(path, grid_)) << line;
  }
  EXPECT_FALSE(readShapeFile(dir_ + "/missing.ftv", grid_));
}

TEST_F(ShapeFileReaderTest, OverlongLinesAreTakenWholeNotInPieces) {
  // Cut at 1023 characters, the tail of this comment would read as a data line.
  const std::string comment = "#" + std::string(1022, 'x') + "d 3 3 9.0";
  const std::string path =
      writeFile(comment + "\nd 2 2 2.5" + std::string(2000, ' ') + "\nd 4 4 1.5\n");
  // The 2000 blanks after the second line must not keep the line for (4,4) from being read.
  ASSERT_TRUE(readShapeFile(path, grid_));
  EXPECT_FLOAT_EQ(grid_.point(3, 3).z, 0.0f);
  EXPECT_FLOAT_EQ(grid_.point(2, 2).z, 2.5f);
  EXPECT_FLOAT_EQ(grid_.point(4, 4).z, 1.5f);
}

}  // namespace

}  // namespace display
