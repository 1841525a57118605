// The pointpairer program driven as an operator would: paths injected through the tool,
// the written file compared with one worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"
#include "tests/testing/ProcessFixture.h"

using testsupport::Program;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const char* kComponent = "PointPairer0.rtc";

// The Length in this header stays 4 even for files of three rows: '#' lines are skipped on
// reading, so the number is not compared with the rows.
std::string trajectoryFile(const std::string& rows) {
  return "# Created by IJMNXYZ data\n# Length : 4\n# Data :\n" + rows;
}

// Two reconstructions sharing three trajectory pairs: 1st Center row 0 pairs with rows 1 and
// 3 of the second, row 1 with row 0; row 2 agrees in the Left view only.
struct Reconstructions {
  // Writes the four files at once, so a test only needs to construct this before it injects the
  // paths. The mixed case of one extension checks that case is ignored.
  explicit Reconstructions(const std::string& dir)
      : firstCenter(dir + "/TrajectData01C.ijmnxyz"),
        firstRight(dir + "/TrajectData01R.IJMNXYZ"),
        secondLeft(dir + "/TrajectData02L.ijmnxyz"),
        secondCenter(dir + "/TrajectData02C.ijmnxyz") {
    writeFile(firstCenter, trajectoryFile("10 20 10 20 1.000000 2.000000 3.000000\n"
                                          "30 40 30 40 4.000000 5.000000 6.000000\n"
                                          "50 60 50 60 7.5 8.25 9.125\n"));
    // Rows link to the 1st Center by their third and fourth fields: 10 20 here leads from the
    // Center's 10 20 to the Right position 11 21.
    writeFile(firstRight,
              trajectoryFile("11 21 10 20 0 0 0\n31 41 30 40 0 0 0\n51 61 50 60 0 0 0\n"));
    // The order differs from the first reconstruction, so pairs have to be found by position and
    // not by row number. 10 20 occurs twice, with 1 2 and with 7 8, which gives one first
    // trajectory two partners.
    writeFile(
        secondLeft,
        trajectoryFile("30 40 3 4 0 0 0\n10 20 1 2 0 0 0\n50 60 5 6 0 0 0\n10 20 7 8 0 0 0\n"));
    // Row 1 completes a pair: 11 21 is the Right position found for 10 20, and 1 2 is also the
    // reference position in the 2nd Left file. The row for 5 6 has 52 61 where the 1st Right has
    // 51 61, so that trajectory stays unpaired.
    writeFile(secondCenter, trajectoryFile("31 41 3 4 -1.5 0.5 2.0\n"
                                           "11 21 1 2 0.25 -0.75 1.5\n"
                                           "52 61 5 6 9 9 9\n"
                                           "11 21 7 8 1e-7 100 3.333333\n"));
  }
  std::vector<std::string> pathList() const {
    return {firstCenter, firstRight, secondLeft, secondCenter};
  }
  std::string firstCenter, firstRight, secondLeft, secondCenter;
};

// Compared as a whole file, so header wording and blanks count too. Pairs follow the rows of the
// 1st Center, and partners of the same row follow their order in the second reconstruction.
// Numbers carry six decimals, which turns the input 1e-7 into 0.000000.
const char* kExpectedPairs =
    "# Created by PointPairer\n"
    "# 1st Center : TrajectData01C.ijmnxyz\n"
    "# 1st Right  : TrajectData01R.IJMNXYZ\n"
    "# 2nd Left   : TrajectData02L.ijmnxyz\n"
    "# 2nd Center : TrajectData02C.ijmnxyz\n"
    "# Lenght     : 3\n"
    "# Data       : \n"
    "10 20 1.000000 2.000000 3.000000 1 2 0.250000 -0.750000 1.500000\n"
    "10 20 1.000000 2.000000 3.000000 7 8 0.000000 100.000000 3.333333\n"
    "30 40 4.000000 5.000000 6.000000 3 4 -1.500000 0.500000 2.000000\n";

class PointPairerProcess : public testsupport::ProcessTest {
 protected:
  // At a rate of 20 the component executes about every 50 ms, so the tests wait for output lines
  // instead of assuming when a cycle has run.
  void SetUp() override { program = &start("pointpairer", {{"exec_cxt.periodic.rate", "20"}}); }

  void injectPaths(const std::vector<std::string>& paths) {
    inject(std::string(kComponent) + ":TrajectPath", "--strings", paths);
  }
  void injectSavePath(const std::string& path) {
    inject(std::string(kComponent) + ":SaveFilePath", "--string", {path});
  }
  // Index of the first stdout line equal to line, or -1.
  long lineIndex(const std::string& line) const {
    // The lines are copied once, so both iterators and the index refer to the same snapshot while
    // the program may go on printing.
    const std::vector<std::string> lines = program->outLines();
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
  }

  Program* program = nullptr;
};

TEST_F(PointPairerProcess, PairsInjectedFilesThenKeepsWaitingAndFailsOnceOnABadWrite) {
  const Reconstructions files(dir);
  activate(kComponent, *program);

  // Three paths are refused; the save path sent first stays accepted meanwhile.
  injectPaths({files.firstCenter, files.firstRight, files.secondLeft});
  ASSERT_TRUE(program->waitForLine("ERROR: The number of input files is incorrect"))
      << program->transcript();
  injectSavePath(dir + "/map01.findpoint");
  injectPaths(files.pathList());
  ASSERT_TRUE(program->waitForLine("PointPairer RTC process was successful"))
      << program->transcript();
  ASSERT_TRUE(program->waitForOutput("Process Time of Matching -> "));
  for (const std::string& path : files.pathList())
    EXPECT_EQ(program->countLine("Read the file(" + path + ")"), 1);
  EXPECT_LT(lineIndex("Matching process"), lineIndex("PointPairer RTC process was successful"));
  const std::vector<std::string> lines = program->outLines();
  const long success = lineIndex("PointPairer RTC process was successful");
  ASSERT_LT(success + 1, static_cast<long>(lines.size()));
  EXPECT_EQ(lines[success + 1].rfind("Process Time of Matching -> ", 0), 0u);
  EXPECT_EQ(lines[success + 1].substr(lines[success + 1].size() - 4), "[ms]");
  EXPECT_EQ(readFile(dir + "/map01.findpoint"), kExpectedPairs);

  // A second run needs both inputs again; nothing pairs, so an existing file stays as it was.
  writeFile(dir + "/keep01.findpoint", "untouched");
  injectSavePath(dir + "/keep01.findpoint");
  injectPaths({files.firstCenter, files.firstRight, files.firstRight, files.firstCenter});
  ASSERT_TRUE(program->waitForLine("CAUTION:There is no matching trajectory data"))
      << program->transcript();
  ASSERT_TRUE(program->waitForLineCount("PointPairer RTC process was successful", 2));
  EXPECT_EQ(readFile(dir + "/keep01.findpoint"), "untouched");

  // A file that takes no byte (on a full disk of the test's own where one can be mounted,
  // else the system's /dev/full): the write fails, the failure line appears once.
  testsupport::FullDisk disk(256 * 1024);
  injectSavePath(disk.mounted() && disk.fill() ? disk.path() + "/full01.findpoint" : "/dev/full");
  injectPaths(files.pathList());
  ASSERT_TRUE(program->waitForLine("ERROR: Can't create output file of PointPairer"))
      << program->transcript();
  ASSERT_TRUE(program->waitForLine("PointPairer RTC process was failed"));
  tool({"deact", kComponent});
  ASSERT_TRUE(program->waitForLine("onDeactivated execution"));
  EXPECT_EQ(program->countLine("PointPairer RTC process was failed"), 1);
  EXPECT_EQ(program->countLine("PointPairer RTC process was successful"), 2);
}

TEST_F(PointPairerProcess, ConfigurationOutOfRangeFailsUntilReactivatedWithValidValues) {
  const Reconstructions files(dir);
  // Both limits are out of range, yet only the x line may appear, because the check stops at the
  // first one.
  tool({"conf", kComponent, "set", "max_axis_x", "241"});
  tool({"conf", kComponent, "set", "max_axis_y", "0"});
  tool({"act", kComponent});
  ASSERT_TRUE(program->waitForLine(
      "ERROR: The configuration value is out of range (1 <= max_axis_x <= 240)"))
      << program->transcript();
  ASSERT_TRUE(program->waitForLine("PointPairer RTC process was failed"));
  EXPECT_EQ(
      program->countLine("ERROR: The configuration value is out of range (1 <= max_axis_y <= 180)"),
      0);
  // These paths arrive in the failed stage. The count after deactivation shows that none of the
  // files was opened for them.
  injectPaths(files.pathList());
  tool({"deact", kComponent});
  ASSERT_TRUE(program->waitForLine("onDeactivated execution"));
  EXPECT_EQ(program->countLine("Read the file(" + files.firstCenter + ")"), 0);

  // Axis limits are exclusive: with max_axis_y 60 the row at j = 60 is out of range.
  tool({"conf", kComponent, "set", "max_axis_x", "240"});
  tool({"conf", kComponent, "set", "max_axis_y", "60"});
  tool({"act", kComponent});
  ASSERT_TRUE(program->waitForLineCount("onActivated execution", 2));
  // In the 1st Center file the rows with j at 20 and 40 pass and 50 60 fails, so reading ends
  // before the 1st Right file is announced.
  injectPaths(files.pathList());
  ASSERT_TRUE(program->waitForLine("ERROR: This value of axis is out of range"))
      << program->transcript();
  EXPECT_EQ(program->countLine("Read the file(" + files.firstRight + ")"), 0);
}

}  // namespace
