// The warpfitter program driven as an operator would: paths injected through the tool,
// the coefficient file compared with one worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testing/TestFiles.h"
#include "tests/testing/ProcessFixture.h"

using testsupport::Program;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const char* kComponent = "WarpFitter0.rtc";

// Shift (2, 0) three times (rows 1, 3, 4), (1, 0) twice: the (2, 0) rows are kept.
//   z1 = 1, 3, 5:  mean 3, population variance 8/3
//   z2 = 2, 4, 8:  mean 14/3, population variance 56/9
//   depth = sqrt((8/3) / (56/9)) = sqrt(3/7) = 0.6546537
//   x1 - x2 = 0.5, 1, 2: mean 7/6;  y1 - y2 = 1, 2, 1: mean 4/3
const char* kPairs =
    "# Created by PointPairer\n"
    "# 1st Center : TrajectData01C.ijmnxyz\n"
    "# 1st Right  : TrajectData01R.ijmnxyz\n"
    "# 2nd Left   : TrajectData02L.ijmnxyz\n"
    "# 2nd Center : TrajectData02C.ijmnxyz\n"
    "# Lenght     : 5\n"
    "# Data       : \n"
    "12 20 1.000000 2.000000 1.000000 10 20 0.500000 1.000000 2.000000\n"
    "15 30 3.000000 4.000000 2.000000 14 30 0.000000 0.000000 9.000000\n"
    "32 40 2.000000 3.000000 3.000000 30 40 1.000000 1.000000 4.000000\n"
    "42 50 4.000000 1.000000 5.000000 40 50 2.000000 0.000000 8.000000\n"
    "16 30 0.000000 0.000000 0.000000 15 30 0.000000 0.000000 0.000000\n";

const char* kExpectedCoefficients =
    "# Created by WarpFitter\n"
    "# input filename : map01.FindPoint\n"
    "# Data       : \n"
    "1.166667 1.333333 2.666667 3.000000 6.222222 4.666667 0.654654\n";

class WarpFitterProcess : public testsupport::ProcessTest {
 protected:
  void SetUp() override { program = &start("warpfitter", {{"exec_cxt.periodic.rate", "20"}}); }

  void inject(const std::string& port, const std::string& text) {
    ProcessTest::inject(std::string(kComponent) + ":" + port, "--string", {text});
  }

  Program* program = nullptr;
};

TEST_F(WarpFitterProcess, FitsInjectedFileThenKeepsWaitingAndFailsOnceOnABadWrite) {
  writeFile(dir + "/map01.FindPoint", kPairs);
  activate(kComponent, *program);

  // A missing input is refused and forgotten; the next one on the same port is taken.
  inject("CorrespondencePointData", dir + "/missing.findpoint");
  ASSERT_TRUE(program->waitForLine("ERROR: Input file is not found.")) << program->transcript();
  inject("SaveAffineFilename", dir + "/fit01.txt");
  ASSERT_TRUE(program->waitForLine(
      "ERROR: The save file name is invalid. Please confirm the save file name."));
  inject("SaveAffineFilename", dir + "/fit01.CALCRESULT");
  inject("CorrespondencePointData", dir + "/map01.FindPoint");
  ASSERT_TRUE(program->waitForLine("WarpFitter RTC process was successful"))
      << program->transcript();
  EXPECT_EQ(readFile(dir + "/fit01.CALCRESULT"), kExpectedCoefficients);
  for (const char* line : {"var1:    2.66667", "var2:    6.22222", "mean1:   3", "mean2:   4.66667",
                           "depth:   0.654654", "affine_x: 1.16667", "affine_y: 1.33333"}) {
    EXPECT_EQ(program->countLine(line), 1) << line;
  }
  EXPECT_EQ(program->countLine("Read the file(" + dir + "/map01.FindPoint)"), 1);
  EXPECT_EQ(program->countLine("Save the file(" + dir + "/fit01.CALCRESULT)"), 1);

  // A header-only file is refused while waiting.
  writeFile(dir + "/empty.findpoint", "# Created by PointPairer\n# Data       : \n");
  inject("CorrespondencePointData", dir + "/empty.findpoint");
  ASSERT_TRUE(
      program->waitForLine("ERROR: Correspondence point coordinate data format is invalid."));

  // A directory of the output's name passes the checks but cannot be created as a file:
  // the statistics are printed again, the write fails, the failure line appears once.
  std::filesystem::create_directory(dir + "/busy.calcresult");
  inject("SaveAffineFilename", dir + "/busy.calcresult");
  inject("CorrespondencePointData", dir + "/map01.FindPoint");
  ASSERT_TRUE(program->waitForLine("ERROR: Can't create output file of WarpFitter"))
      << program->transcript();
  ASSERT_TRUE(program->waitForLine("WarpFitter RTC process was failed"));
  EXPECT_EQ(program->countLine("affine_y: 1.33333"), 2);
  tool({"deact", kComponent});
  ASSERT_TRUE(program->waitForLine("onDeactivated execution"));
  EXPECT_EQ(program->countLine("WarpFitter RTC process was failed"), 1);
  EXPECT_EQ(program->countLine("WarpFitter RTC process was successful"), 1);
}

// Values wait in the in ports across deactivations, as the middleware keeps them; flush
// lets the operator start clean.
TEST_F(WarpFitterProcess, PathSentBeforeAnActivationIsUsedUnlessFlushed) {
  if (!PROJECT_BUNDLED_RUNTIME)
    GTEST_SKIP() << "the middleware hands over values only while their connection exists";
  writeFile(dir + "/map01.FindPoint", kPairs);
  inject("SaveAffineFilename", dir + "/stale.calcresult");  // while inactive
  EXPECT_EQ(tool({"flush", kComponent}).out,
            "WarpFitter0.CorrespondencePointData: 0 values dropped\n"
            "WarpFitter0.SaveAffineFilename: 1 value dropped\n");
  activate(kComponent, *program);
  inject("SaveAffineFilename", dir + "/fresh.calcresult");
  inject("CorrespondencePointData", dir + "/map01.FindPoint");
  ASSERT_TRUE(program->waitForLine("WarpFitter RTC process was successful"))
      << program->transcript();
  EXPECT_EQ(readFile(dir + "/fresh.calcresult"), kExpectedCoefficients);
  EXPECT_FALSE(std::filesystem::exists(dir + "/stale.calcresult"));

  // Without a flush, a path sent while inactive is the one the next run writes.
  tool({"deact", kComponent});
  inject("SaveAffineFilename", dir + "/kept.calcresult");
  activate(kComponent, *program);
  inject("CorrespondencePointData", dir + "/map01.FindPoint");
  ASSERT_TRUE(program->waitForLineCount("WarpFitter RTC process was successful", 2))
      << program->transcript();
  EXPECT_EQ(readFile(dir + "/kept.calcresult"), kExpectedCoefficients);
}

}  // namespace
