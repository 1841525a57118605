// The gridexporter program driven as an operator would: the three lists injected through the
// tool, the worlds and textures looked for in VRML/ of its working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "gridexporter/testing/MapFixtures.h"
#include "tests/testing/TestFiles.h"
#include "tests/testing/ProcessFixture.h"

using testsupport::Program;

namespace {

namespace fs = std::filesystem;
const char* kComponent = "GridExporter0.rtc";

// Prepares three sections and the two links between them, so that a test can send a fitting map of
// two or three sections or mix the counts to make lists that disagree. The program is already
// running and active when a test body starts.
class GridExporterProcess : public testsupport::ProcessTest {
 protected:
  void SetUp() override {
    // The heights are well above zero, for example 1.6 at x 10, z 5, because a raster cell of 0
    // counts as empty when a section is cropped.
    const auto mesh = mapfixtures::cellPoints(
        10, 70, 5, 50, [](int x, int z) { return 1.0f + 0.05f * x + 0.02f * z; });
    for (int s = 0; s < 3; ++s) {
      objects.push_back(dir + "/sec" + std::to_string(s) + ".obj");
      mapfixtures::writeObjFile(objects.back(), mesh);
      images.push_back(dir + "/sec" + std::to_string(s) + ".png");
      cv::imwrite(images.back(), mapfixtures::contentImage());
    }
    for (int k = 0; k < 2; ++k) {
      calcs.push_back(dir + "/link" + std::to_string(k) + ".calcresult");
      // The leading 4.5 and 2.0 are the offsets that the first test looks for again in the second
      // section's world.
      mapfixtures::writeCalcFile(calcs.back(), {{4.5f, 2.0f, 1, 2, 3, 4, 5}});
    }
    // A rate of 20 runs onExecute about every 50 ms, which keeps the waits for output short.
    program = &start("gridexporter", {{"exec_cxt.periodic.rate", "20"}});
    activate(kComponent, *program);
  }

  // Hides the base class's inject, which is called with the full port name, such as
  // GridExporter0.rtc:CalcFilePath.
  void inject(const std::string& port, const std::vector<std::string>& paths) {
    ProcessTest::inject(std::string(kComponent) + ":" + port, "--strings", paths);
  }
  // count must not exceed the list's size, as the end of the range is not checked.
  static std::vector<std::string> first(const std::vector<std::string>& list, size_t count) {
    return {list.begin(), list.begin() + count};
  }
  // Gives an empty list while there is no output directory. The names are sorted because directory
  // iteration has no set order, and the tests pick files by position.
  std::vector<std::string> mapFiles() const {
    std::vector<std::string> names;
    if (!fs::is_directory(dir + "/VRML")) return names;
    for (const auto& entry : fs::directory_iterator(dir + "/VRML"))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> objects, images, calcs;
  Program* program = nullptr;
};

// Sends images, then coefficients, then objects, and waits for the coefficient file to be read
// before the last list completes the set.
TEST_F(GridExporterProcess, ListsInAnyOrderGiveOneWorldAndTexturePerSection) {
  inject("ImgFilePath", first(images, 2));
  inject("CalcFilePath", first(calcs, 1));
  ASSERT_TRUE(program->waitForLine("Read the file(" + calcs[0] + ")")) << program->transcript();
  inject("ObjFilePath", first(objects, 2));
  ASSERT_TRUE(program->waitForLine("GridExporter RTC process was successful"))
      << program->transcript();
  // process prints the time after the success line.
  ASSERT_TRUE(program->waitForOutput("Process Time of Convert -> ")) << program->transcript();
  // Two sections give a texture and a world each. Sorted, they are 01.jpg, 01.wrl, 02.jpg and
  // 02.wrl, so index 3 is the second section's world.
  const std::vector<std::string> names = mapFiles();
  ASSERT_EQ(names.size(), 4u);
  // The stamp changes with each run, so only the prefix and the length of the name are compared.
  EXPECT_TRUE(names[0].rfind("3DMap_", 0) == 0 &&
              names[0].size() == std::string("3DMap_20240101_120000_01.jpg").size())
      << names[0];
  EXPECT_EQ(names[3].substr(names[3].size() - 6), "02.wrl");
  EXPECT_NE(
      testsupport::readFile(dir + "/VRML/" + names[3]).find("  translation 4.500000 -2.000000 0\n"),
      std::string::npos);

  // A list that does not fit the others: all three must come again.
  inject("CalcFilePath", first(calcs, 1));
  // Three sections need two links but only one was sent, so the lists pass one by one and fail
  // when compared.
  inject("ObjFilePath", objects);
  inject("ImgFilePath", images);
  ASSERT_TRUE(program->waitForLine("ERROR: The relevance of file  is incorrect"))
      << program->transcript();
  inject("CalcFilePath", calcs);
  inject("ObjFilePath", objects);
  inject("ImgFilePath", images);
  // Waits for a count of 2, since the line from the first conversion is already in the output.
  ASSERT_TRUE(program->waitForLineCount("GridExporter RTC process was successful", 2))
      << program->transcript();
  // A mismatch leaves the component waiting and is not a failed run.
  EXPECT_EQ(program->countLine("GridExporter RTC process was failed"), 0);
}

// A list refused for its count or for one missing file leaves its port open, so good lists sent
// afterwards convert without a new activation.
TEST_F(GridExporterProcess, ListErrorsWaitForAnotherList) {
  inject("CalcFilePath", std::vector<std::string>(10, calcs[0]));
  ASSERT_TRUE(
      program->waitForLine("ERROR: The number of input files is incorrect(CALC result file path)"))
      << program->transcript();
  inject("ImgFilePath", {images[0], dir + "/missing.png"});
  ASSERT_TRUE(program->waitForLine("ERROR: The input file path is not found(Image file path)"))
      << program->transcript();
  inject("CalcFilePath", first(calcs, 1));
  inject("ObjFilePath", first(objects, 2));
  inject("ImgFilePath", first(images, 2));
  ASSERT_TRUE(program->waitForLine("GridExporter RTC process was successful"))
      << program->transcript();
}

// Covers an object file refused while the lists are being read, then a conversion that breaks off
// at its second section.
TEST_F(GridExporterProcess, NoWorldForAnObjectFileWithoutVerticesNorForARunFailingPartWay) {
  std::string noise;
  // A fixed formula gives the same bytes on each run: 13 for k = 0, 151 for k = 1, and so on.
  for (int k = 0; k < 4096; ++k) noise += static_cast<char>((k * 7919 + 13) % 251);
  const std::string randomBytes = dir + "/noise.obj";
  testsupport::writeFile(randomBytes, noise);
  inject("CalcFilePath", first(calcs, 1));
  inject("ObjFilePath", {objects[0], randomBytes});
  ASSERT_TRUE(program->waitForLine("Error file : " + randomBytes)) << program->transcript();
  const std::vector<std::string> lines = program->outLines();
  const auto read = std::find(lines.begin(), lines.end(), "Read the file(" + randomBytes + ")");
  // Makes sure that the lines after the read message exist before one of them is looked at.
  ASSERT_LT(read + 2, lines.end());
  EXPECT_EQ(*(read + 1), "ERROR: Object data format is invalid");

  // The second image is all background: the first section was written, then the run failed.
  const std::string blue = dir + "/blue.png";
  cv::imwrite(blue, cv::Mat(40, 40, CV_8UC3, cv::Scalar(255, 0, 0)));
  inject("ObjFilePath", first(objects, 2));  // the coefficient list was kept
  inject("ImgFilePath", {images[0], blue});
  ASSERT_TRUE(program->waitForLine("GridExporter RTC process was failed")) << program->transcript();
  EXPECT_EQ(program->countLine("ERROR: Image data format is invalid"), 1) << program->transcript();
  EXPECT_EQ(program->countLine("GridExporter RTC process was successful"), 0);
  EXPECT_FALSE(fs::exists(dir + "/VRML")) << "a failed run left its output";
}

// A failed conversion is reported once however many cycles follow, and only deactivating and
// activating again makes the component take lists.
TEST_F(GridExporterProcess, FailedConversionReportsOnceAndWaitsForActivation) {
  // A plain file holding the directory's name makes creating the directory fail.
  testsupport::writeFile(dir + "/VRML", "a file where the output directory should be");
  inject("CalcFilePath", first(calcs, 1));
  inject("ObjFilePath", first(objects, 2));
  inject("ImgFilePath", first(images, 2));
  ASSERT_TRUE(program->waitForLine("GridExporter RTC process was failed")) << program->transcript();
  const std::vector<std::string> lines = program->outLines();
  // The order is fixed by the calls: convert prints its error, process then prints the time, and
  // the failure line comes last, after process has returned.
  const auto error =
      std::find(lines.begin(), lines.end(), "ERROR: Can't create output file directory");
  ASSERT_NE(error, lines.end());
  ASSERT_LT(error + 2, lines.end());
  EXPECT_EQ((error + 1)->rfind("Process Time of Convert -> ", 0), 0u) << *(error + 1);
  EXPECT_EQ(*(error + 2), "GridExporter RTC process was failed");

  // Stage 3 ignores new lists until a new activation.
  fs::remove(dir + "/VRML");
  inject("CalcFilePath", first(calcs, 1));
  inject("ObjFilePath", first(objects, 2));
  inject("ImgFilePath", first(images, 2));
  tool({"deact", kComponent});
  // Waiting for the deactivation line lets the cycles in the failed stage pass before the counts
  // are taken.
  ASSERT_TRUE(program->waitForLine("onDeactivated execution")) << program->transcript();
  EXPECT_EQ(program->countLine("GridExporter RTC process was failed"), 1);
  EXPECT_EQ(program->countLine("GridExporter RTC process was successful"), 0);
  // Activated again, it converts the lists sent now: the middleware hands over a value
  // only while its connection exists, so those sent before are not counted on.
  tool({"act", kComponent});
  inject("CalcFilePath", first(calcs, 1));
  inject("ObjFilePath", first(objects, 2));
  inject("ImgFilePath", first(images, 2));
  ASSERT_TRUE(program->waitForLine("GridExporter RTC process was successful"))
      << program->transcript();
}

}  // namespace
