/*
 * Checks the limits, path list, row parser, range check and file reader, mostly through tables
 * that pair an input with the expected result and error line. Where a function fills a list or
 * array, its content after a failure is checked too, since callers see that partial state. The
 * path and file tests write their inputs into a test directory first.
 */
#include "TrajectoryFile.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/testing/TestFiles.h"

namespace mapchain {
namespace {

// The Length of 2 is fixed text: it also heads files without any data row, because header lines
// are skipped.
const char* kHeader = "# Created by IJMNXYZ data\n# Length : 2\n# Data :\n";

TEST(AxisLimits, AcceptsTheirRangesAndReportsTheFirstOutside) {
  const std::string xLine =
      "ERROR: The configuration value is out of range (1 <= max_axis_x <= 240)";
  const std::string yLine =
      "ERROR: The configuration value is out of range (1 <= max_axis_y <= 180)";
  // Each limit is tried at both accepted ends, 1 and 240 or 180, and one step outside them. In {0,
  // 0} and {-5, 500} both values are wrong, and the x line is expected because x is checked first.
  const struct {
    AxisLimits limits;
    std::string error;  // empty: accepted
  } cases[] = {
      {{120, 90}, ""},     {{1, 1}, ""},       {{240, 180}, ""},
      {{0, 90}, xLine},    {{241, 90}, xLine}, {{120, 0}, yLine},
      {{120, 181}, yLine}, {{0, 0}, xLine},    {{-5, 500}, xLine},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(checkAxisLimits(c.limits, error), c.error.empty())
        << c.limits.maxX << " " << c.limits.maxY;
    // Compared for accepted limits too, so a success must leave error empty.
    EXPECT_EQ(error, c.error) << c.limits.maxX << " " << c.limits.maxY;
  }
}

TEST(TrajectoryPaths, ChecksCountThenEachEntryInOrder) {
  const std::string dir = testsupport::testDirectory();
  for (const char* name :
       {"TrajectData01C.ijmnxyz", "TrajectData01R.IJMNXYZ", "TrajectData02L.ijmnxyz",
        "TrajectData02C.ijmnxyz", "TrajectData02C.ijmnxyz.bak"}) {
    // The .bak file has to exist as well: otherwise its case would stop at the existence check and
    // not reach the extension.
    testsupport::writeFile(dir + name, kHeader);
  }
  const std::string c1 = dir + "TrajectData01C.ijmnxyz", r1 = dir + "TrajectData01R.IJMNXYZ",
                    l2 = dir + "TrajectData02L.ijmnxyz", c2 = dir + "TrajectData02C.ijmnxyz";
  const struct {
    std::vector<std::string> paths;
    const char* error;
    SourceFileNames names;  // after the check, starting from names "old"
  } cases[] = {
      {{c1, r1, l2, c2},
       nullptr,
       {"TrajectData01C.ijmnxyz", "TrajectData01R.IJMNXYZ", "TrajectData02L.ijmnxyz",
        "TrajectData02C.ijmnxyz"}},
      {{c1, r1, l2}, "ERROR: The number of input files is incorrect", {"old", "old", "old", "old"}},
      {{c1, r1, l2, c2, c2},
       "ERROR: The number of input files is incorrect",
       {"old", "old", "old", "old"}},
      {{c1, r1, dir + "gone.ijmnxyz", c2},
       "ERROR: The input directory path is not found",
       {"TrajectData01C.ijmnxyz", "TrajectData01R.IJMNXYZ", "", ""}},
      {{c1, r1, l2, c2 + ".bak"},
       "ERROR: This input extension is invalid",
       {"TrajectData01C.ijmnxyz", "TrajectData01R.IJMNXYZ", "TrajectData02L.ijmnxyz", ""}},
      // A directory exists, so only its extension refuses it.
      {{dir, r1, l2, c2}, "ERROR: This input extension is invalid", {"", "", "", ""}},
      {{"", r1, l2, c2}, "ERROR: The input directory path is not found", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    // Starting from "old" tells untouched names from emptied ones. A wrong count leaves all four
    // "old", while a missing third file gives two real names followed by two empty ones.
    SourceFileNames names = {"old", "old", "old", "old"};
    std::string error;
    EXPECT_EQ(checkTrajectoryPaths(c.paths, names, error), c.error == nullptr) << c.paths.size();
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(names, c.names) << (c.error ? c.error : "accepted");
  }
}

TEST(TrajectoryRows, ParsesSevenFieldsPerDataLine) {
  // A single blank separates fields: one at the end of the line is tolerated, but two in a row
  // make the line invalid. With the tab, "7\t3" is one field, so the eight numbers count as seven
  // fields and the line passes. 2147483648 is one above the largest int32_t, and -1e999 is beyond
  // the range of a float.
  const struct {
    std::string text;
    bool ok;
    size_t rows;
  } cases[] = {
      {std::string(kHeader) + "7 3 5 2 0.1 0.2 0.3\n5 2 5 2 1 2 3\n", true, 2},
      {"7 3 5 2 0.1 0.2 0.3", true, 1},
      {"", true, 0},
      {"# only a header\n", true, 0},
      {"7 3 5 2 0.1 0.2 0.3 \n", true, 1},
      {"7 3 5 2 0.1 0.2  0.3\n", false, 0},
      {"7 3 5 2 0.1 0.2\n", false, 0},
      {"7 3 5 2 0.1 0.2 0.3\n\n7 3 5 2 0.1 0.2 0.3\n", false, 1},
      {"7\t3 5 2 0.1 0.2 0.3 4\n", true, 1},  // a tab separates nothing
      {"7 3 5 2 0.1 0.2 0.3 4\n", false, 0},
      {"7 3 5 2147483648 0.1 0.2 0.3\n", false, 0},
      {"7 3 5 2 0.1 0.2 -1e999\n", false, 0},
      {"7 3 5 2 0.1 0.2 nothing\n", false, 0},
      {std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", 12), false, 0},
      {std::string(1 << 20, '7'), false, 0},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::vector<TrajectoryRow> rows;
    // Only the first 60 characters go into the message, as one of the inputs is 1 << 20 characters
    // long.
    EXPECT_EQ(parseTrajectoryRows(in, rows), c.ok) << c.text.substr(0, 60);
    // Rows before the bad line are kept: the text with a blank second line fails but leaves 1 row.
    EXPECT_EQ(rows.size(), c.rows) << c.text.substr(0, 60);
  }
}

TEST(TrajectoryRows, KeepsValuesAsRead) {
  // The -1 is kept because parsing applies no axis limits. The three floats are exactly
  // representable in binary, so comparing them with == is sound.
  std::istringstream in("-1 3 5 2 0.5 -2.25 1e3\n");
  std::vector<TrajectoryRow> rows;
  ASSERT_TRUE(parseTrajectoryRows(in, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].i, -1);
  EXPECT_EQ(rows[0].j, 3);
  EXPECT_EQ(rows[0].m, 5);
  EXPECT_EQ(rows[0].n, 2);
  EXPECT_EQ(rows[0].x, 0.5f);
  EXPECT_EQ(rows[0].y, -2.25f);
  EXPECT_EQ(rows[0].z, 1000.0f);
}

TEST(TrajectoryRows, AxesAreExclusiveUpperBoundsFromZero) {
  const AxisLimits limits{120, 90};
  // Four values fill i, j, m and n, and the point keeps its zeros. Each position crosses its upper
  // and its lower bound in a case of its own, so leaving out a single comparison would fail a
  // case.
  const struct {
    TrajectoryRow row;
    bool ok;
  } cases[] = {
      {{0, 0, 0, 0}, true},
      {{119, 89, 119, 89}, true},
      {{120, 0, 0, 0}, false},
      {{0, 90, 0, 0}, false},
      {{0, 0, 120, 0}, false},
      {{0, 0, 0, 90}, false},
      {{0, -1, 0, 0}, false},
      {{-1, 0, 0, 0}, false},
      {{0, 0, -1, 0}, false},
      {{0, 0, 0, -1}, false},
      // i and m are horizontal: 100 is fine for x, not for y.
      {{100, 0, 100, 0}, true},
      {{0, 100, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowsWithinAxes({c.row}, 0, limits), c.ok)
        << c.row.i << " " << c.row.j << " " << c.row.m << " " << c.row.n;
  }
  // Rows kept from an earlier file are not judged again.
  EXPECT_TRUE(rowsWithinAxes({{-1, -1, -1, -1}, {1, 1, 1, 1}}, 1, limits));
}

TEST(TrajectoryFile, ReportsEachFailureWithItsLine) {
  const std::string dir = testsupport::testDirectory();
  testsupport::writeFile(dir + "good.ijmnxyz",
                         std::string(kHeader) + "7 3 5 2 0.1 0.2 0.3\n5 2 5 2 1 2 3\n");
  // The format of every row is judged before any axis.
  testsupport::writeFile(dir + "axis.ijmnxyz", "120 3 5 2 0 0 0\n7 3 5 2 0 0 0\n");
  // The first row breaks the x limit and the second has only six fields. The format error wins,
  // and 1 row remains from before the bad line.
  testsupport::writeFile(dir + "both.ijmnxyz", "120 3 5 2 0 0 0\n7 3 5 2 0 0\n");
  // The axis case expects 2 rows, although its first is out of range, because the whole file is
  // appended before any position is checked. The last case passes the directory itself as the
  // file.
  const struct {
    std::string path;
    const char* error;
    size_t rows;
  } cases[] = {
      {dir + "good.ijmnxyz", nullptr, 2},
      {dir + "axis.ijmnxyz", "ERROR: This value of axis is out of range", 2},
      {dir + "both.ijmnxyz", "ERROR: Trajectory data format is invalid", 1},
      {dir + "missing.ijmnxyz", "ERROR: Failed to read the file", 0},
      {dir, "ERROR: Failed to read the file", 0},
  };
  for (const auto& c : cases) {
    // A new list for each case makes the row count that of this file alone.
    std::vector<TrajectoryRow> rows;
    std::string error;
    EXPECT_EQ(readTrajectoryFile(c.path, AxisLimits{120, 90}, rows, error), c.error == nullptr)
        << c.path;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(rows.size(), c.rows) << c.path;
  }
}

}  // namespace
}  // namespace mapchain
