/*
 * Checks the corresponding-point file in both directions. The writer is compared byte for byte,
 * read back through the reader, given paths it cannot write, and run on a full disk where the
 * earlier file must survive. The parser is fed in-memory texts from a table that fixes where a row
 * stops being valid, and the file reader is checked for the message it returns with each kind of
 * failure.
 */
#include "mapchain/CorrespondenceFile.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

namespace mapchain {
namespace {

const SourceFileNames kSources = {"TrajectData01C.ijmnxyz", "TrajectData01R.ijmnxyz",
                                  "TrajectData02L.ijmnxyz", "TrajectData02C.ijmnxyz"};

TEST(CorrespondenceFile, WritesHeaderAndRowsByteForByte) {
  const std::string path = testsupport::testDirectory() + "map01.findpoint";
  // The second row holds the awkward values: -1e-7f rounds to zero but keeps its sign, 123456.7f
  // prints as its nearest float 123456.703125, and 1e10f is exact. The last integer is spelled
  // -2147483647 - 1 because 2147483648 does not fit an int.
  const std::vector<CorrespondenceRow> rows = {
      {5, 2, 1.5f, -0.25f, 10.0f, 7, 3, 0.125f, 2.0f, -3.5f},
      {-1, 0, -1e-7f, 123456.7f, 1e10f, 2147483647, -2147483647 - 1, 1.0f / 3, 2.0f / 3, 1.0f},
  };
  ASSERT_TRUE(writeCorrespondenceFile(path, kSources, rows));
  EXPECT_EQ(testsupport::readFile(path),
            "# Created by PointPairer\n"
            "# 1st Center : TrajectData01C.ijmnxyz\n"
            "# 1st Right  : TrajectData01R.ijmnxyz\n"
            "# 2nd Left   : TrajectData02L.ijmnxyz\n"
            "# 2nd Center : TrajectData02C.ijmnxyz\n"
            "# Lenght     : 2\n"
            "# Data       : \n"
            "5 2 1.500000 -0.250000 10.000000 7 3 0.125000 2.000000 -3.500000\n"
            "-1 0 -0.000000 123456.703125 10000000000.000000 2147483647 -2147483648 "
            "0.333333 0.666667 1.000000\n");
}

TEST(CorrespondenceFile, WrittenRowsReadBack) {
  const std::string path = testsupport::testDirectory() + "map01.findpoint";
  // These fractions are sums of powers of two that six decimals hold in full, so the values read
  // back can be compared with == and no tolerance.
  const std::vector<CorrespondenceRow> rows = {
      {5, 2, 1.5f, -0.25f, 10.0f, 7, 3, 0.125f, 2.0f, -3.5f},
      {0, 89, 0, 0, 0, 119, 0, -1, 1, 0.5f}};
  ASSERT_TRUE(writeCorrespondenceFile(path, kSources, rows));
  std::vector<CorrespondenceRow> read;
  std::string error;
  ASSERT_TRUE(readCorrespondenceFile(path, read, error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].m1, 0);
  EXPECT_EQ(read[1].n1, 89);
  EXPECT_EQ(read[1].m2, 119);
  EXPECT_EQ(read[1].x2, -1.0f);
  EXPECT_EQ(read[0].z2, -3.5f);
}

TEST(CorrespondenceFile, WriteFailuresAreReported) {
  const std::string dir = testsupport::testDirectory();
  const std::vector<CorrespondenceRow> rows(1);
  EXPECT_FALSE(writeCorrespondenceFile("", kSources, rows));
  EXPECT_FALSE(writeCorrespondenceFile(dir + "missing/map01.findpoint", kSources, rows));
  // Here the path is the directory itself, so there is no file name to write to.
  EXPECT_FALSE(writeCorrespondenceFile(dir, kSources, rows));
  // A file that can be created but takes no byte: OnAFullDiskTheEarlierFileStays, on a
  // disk of the test's own rather than the system's /dev/full.
}

TEST(CorrespondenceFile, OnAFullDiskTheEarlierFileStays) {
  testsupport::FullDisk disk(256 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  const std::string path = disk.path() + "/map01.findpoint";
  ASSERT_TRUE(writeCorrespondenceFile(path, kSources, std::vector<CorrespondenceRow>(2)));
  const std::string good = testsupport::readFile(path);
  ASSERT_TRUE(disk.fill());
  // Rows beyond what stdio buffers, and a few that it holds until the close.
  for (const size_t count : {size_t{3}, size_t{20000}}) {
    // A default row takes 62 bytes, so 20000 rows need 1,240,000 bytes, far more than the 256 KiB
    // disk, while three rows need 186 besides the header.
    EXPECT_FALSE(writeCorrespondenceFile(path, kSources, std::vector<CorrespondenceRow>(count)));
    EXPECT_EQ(testsupport::readFile(path), good) << count;
  }
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "map01\\.findpoint"), "");
}

TEST(CorrespondenceRows, ParsesOnlyTenValidFieldsPerDataLine) {
  // The rows column counts what is in the vector afterwards, also on failure: a bad second line
  // still leaves the first row, hence 1. Text after a number is ignored, which admits "1junk" and
  // the carriage return in "10\r". Two blanks in a row make an empty field and so eleven in total,
  // while one blank at the end adds none. An empty line has no fields and is an error, not a
  // separator. The strings with a NUL byte pass their length because a plain literal would end
  // there.
  const std::string good = "1 2 0.5 0.25 3 4 5 1.5 2.5 -3\n";
  const struct {
    std::string text;
    bool ok;
    size_t rows;
  } cases[] = {
      {"# header\n" + good + good, true, 2},
      {good + "1 2 3 4 5 6 7 8 9 10", true, 2},  // last line without a line feed
      {"1 2 3 4 5 6 7 8 9 10\r\n", true, 1},
      {"1junk 2 3e1x 4 5 6 7 8 9 10", true, 1},
      {"1" + std::string(1 << 20, 'x') + " 2 3 4 5 6 7 8 9 10\n", true, 1},
      {"# only a header\n# Data       : \n", false, 0},
      {"", false, 0},
      {good + "1 2 3 4 5 6 7 8 9\n" + good, false, 1},
      {"1 2 3 4 5 6 7 8 9 10 11\n", false, 0},
      {"1 2 3 4 5 6 7 8 9 10 \n", true, 1},
      {"1  2 3 4 5 6 7 8 9 10\n", false, 0},
      {good + "\n" + good, false, 1},
      {"1 2 3 4 5", false, 0},
      {" # not a comment\n", false, 0},
      {std::string("\x00\x01\xfe\xff\n\x7f", 6), false, 0},
      {std::string("1 2 3 4 5 6 7 8 9 \x00", 19), false, 0},
      {"1 2 3 4 5 6 7 8 9 " + std::string(1 << 16, ' ') + "\n", false, 0},
      {"99999999999 2 3 4 5 6 7 8 9 10\n", false, 0},
      {"1 2 1e400 4 5 6 7 8 9 10\n", false, 0},
      {"1 2 3 4 5 6 7 8 9 x10\n", false, 0},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::vector<CorrespondenceRow> rows;
    // The message is cut to 60 characters because one case carries a field of over a million.
    EXPECT_EQ(parseCorrespondenceRows(in, rows), c.ok) << c.text.substr(0, 60);
    EXPECT_EQ(rows.size(), c.rows) << c.text.substr(0, 60);
  }
}

TEST(CorrespondenceRows, FileErrorsCarryTheirLines) {
  const std::string dir = testsupport::testDirectory();
  testsupport::writeFile(dir + "bad.findpoint", "# Created by PointPairer\n1 2 3\n");
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {dir + "missing.findpoint", "ERROR: Failed to read the file"},
      {dir, "ERROR: Failed to read the file"},
      {dir + "bad.findpoint", "ERROR: Correspondence point coordinate data format is invalid."},
  };
  for (const auto& c : cases) {
    std::vector<CorrespondenceRow> rows;
    std::string error;
    EXPECT_FALSE(readCorrespondenceFile(c.path, rows, error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

}  // namespace
}  // namespace mapchain
