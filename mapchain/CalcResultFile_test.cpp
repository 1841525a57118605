/*
 * Holds the coefficient file to its exact bytes and to its behaviour when a write fails. Two tests
 * work in the test directory, one comparing the text and one trying paths that must be refused.
 * The third writes a good file to a small disk, fills the disk and expects the next write to fail
 * with the first file unchanged.
 */
#include "mapchain/CalcResultFile.h"

#include <gtest/gtest.h>

#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

namespace mapchain {
namespace {

TEST(CalcResultFile, WritesHeaderAndOneRowByteForByte) {
  const std::string path = testsupport::testDirectory() + "fit01.calcresult";
  // With six decimals 1.0f / 3 becomes 0.333333, and 1e-7f, being below half a millionth, becomes
  // 0.000000.
  const CalcResult result{3.0f, -1.0f, 1.25f, 2.5f, 5.0f, 1.0f / 3, 1e-7f};
  ASSERT_TRUE(writeCalcResultFile(path, "map01.findpoint", result));
  EXPECT_EQ(testsupport::readFile(path),
            "# Created by WarpFitter\n"
            "# input filename : map01.findpoint\n"
            "# Data       : \n"
            "3.000000 -1.000000 1.250000 2.500000 5.000000 0.333333 0.000000\n");
}

TEST(CalcResultFile, WriteFailuresAreReported) {
  const std::string dir = testsupport::testDirectory();
  EXPECT_FALSE(writeCalcResultFile("", "a.findpoint", CalcResult{}));
  EXPECT_FALSE(writeCalcResultFile(dir + "missing/fit.calcresult", "a.findpoint", CalcResult{}));
  // A file that can be created but takes no byte: OnAFullDiskTheEarlierFileStays, on a
  // disk of the test's own rather than the system's /dev/full.
}

TEST(CalcResultFile, OnAFullDiskTheEarlierFileStays) {
  testsupport::FullDisk disk(256 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  const std::string path = disk.path() + "/fit01.calcresult";
  ASSERT_TRUE(writeCalcResultFile(path, "first.findpoint", CalcResult{}));
  const std::string good = testsupport::readFile(path);
  ASSERT_TRUE(disk.fill());
  // The different input name would show in the header if the new text had replaced the old.
  EXPECT_FALSE(writeCalcResultFile(path, "second.findpoint", CalcResult{}));
  EXPECT_EQ(testsupport::readFile(path), good);
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "fit01\\.calcresult"), "");
}

}  // namespace
}  // namespace mapchain
