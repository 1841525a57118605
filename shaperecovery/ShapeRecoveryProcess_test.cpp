// The shaperecovery program fed as in the live chain: an image set injected through the
// operator tool and both match results from a stand-in matcher program; the console lines
// and the written files are checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "shaperecovery/RecoveryTestScenes.h"
#include "tests/support/ProcessFixture.h"

using testsupport::Program;

using testsupport::readFile;

namespace {

const std::string kRecovery = "ShapeRecovery0.rtc";
const std::string kSender = "MatchResultSender0.rtc";
const char* const kResetLine =
    "ERROR: Error was detected. Please reset the factorization RTC by the RT System Editor.";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ShapeRecoveryProcess : public testsupport::ProcessTest {
 protected:
  void SetUp() override {
    recovery = &start("shaperecovery", {{"exec_cxt.periodic.rate", "20"}});
    sender = &start("matchresultsender", {{"exec_cxt.periodic.rate", "20"}});
    tool({"con", kSender + ":Result_2dcdp", kRecovery + ":Result_2dcdp"});
    activateRecovery();
  }

  void TearDown() override {
    for (const char letter : {'L', 'C', 'R'}) std::remove(trajectoryFile(letter).c_str());
  }

  void activateRecovery() { activate(kRecovery, *recovery); }

  // Both results of the test scene, sent at the sender's activation.
  void sendResults() {
    const int before = sender->countLine("match results sent");
    tool({"act", kSender});
    ASSERT_TRUE(sender->waitForLineCount("match results sent", before + 1)) << sender->transcript();
    tool({"deact", kSender});
  }

  std::string writeImage(const std::string& name, const cv::Mat& image) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }

  void injectImages(const std::string& port, const cv::Mat& reference, const cv::Mat& second) {
    tool({"inject", kRecovery + ":" + port, "--images", writeImage("reference.png", reference),
          writeImage("second.png", second)});
  }

  // The trajectory files go beside the program.
  std::string trajectoryFile(char letter) const {
    return std::string(PROJECT_BIN_DIR) + "/TrajectData" + fileNumber + letter + ".ijmnxyz";
  }

  long lineIndex(const std::string& line) const {
    const std::vector<std::string> lines = recovery->outLines();
    for (size_t k = 0; k < lines.size(); ++k)
      if (lines[k] == line) return long(k);
    return -1;
  }

  Program* recovery = nullptr;
  Program* sender = nullptr;
  // A number of this test process, so that parallel runs write files of their own.
  const std::string fileNumber = std::to_string(1000 + getpid() % 30000);
};

TEST_F(ShapeRecoveryProcess, RunWritesFilesPathsAndLines) {
  EXPECT_TRUE(recovery->waitForLine("absolute dir path: " + std::string(PROJECT_BIN_DIR) + "/"));
  // The trajectory paths are read by the tool; the other out ports stay unconnected.
  auto paths = std::async(std::launch::async, [this] {
    return testsupport::rtctl(ns, {"print", kRecovery + ":TrajectPath", "--count", "1",
                                   "--timeout", "60"});
  });
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string profile = tool({"cat", kRecovery}).out;
    size_t connections = 0;
    for (size_t at = profile.find("connected to"); at != std::string::npos;
         at = profile.find("connected to", at + 1))
      ++connections;
    if (connections >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  tool({"inject", kRecovery + ":Traject_FileNo", "--short", fileNumber});
  const std::vector<recoveryscenes::PixelMatch> scene = recoveryscenes::testSceneMatches();
  const cv::Mat reference = recoveryscenes::referenceImage(scene);
  cv::Mat second;
  cv::resize(reference, second, cv::Size(320, 240));
  injectImages("ImgIn_2dcdp2", reference, second);
  sendResults();

  ASSERT_TRUE(recovery->waitForLine("Factorization RTC process was successful"))
      << recovery->transcript();
  const long imageLine = lineIndex(
      "ERROR: Image data port is not connected. please check the connect of data port!");
  const long trajectLine = lineIndex(
      "ERROR: TrajectOut data port is not connected. please check the connect of data port!");
  const long objectLine = lineIndex(
      "ERROR: ResultObject data port is not connected. please check the connect of data port!");
  EXPECT_LT(-1, imageLine) << recovery->transcript();
  EXPECT_LT(imageLine, trajectLine);
  EXPECT_LT(trajectLine, objectLine);
  EXPECT_EQ(lineIndex("ERROR: TrajectPath data port is not connected. please check the connect "
                      "of data port!"),
            -1);
  bool timed = false;
  for (const std::string& line : recovery->outLines()) {
    int ms = -1;
    char tail[8] = {};
    if (std::sscanf(line.c_str(), "Process Time of Factorization-> %d%7s", &ms, tail) == 2) {
      timed = ms >= 0 && std::string(tail) == "[ms]";
    }
  }
  EXPECT_TRUE(timed) << recovery->transcript();

  // 80 x 60 object pixels: one trajectory each, the centre view in scan order.
  const char letters[] = {'L', 'C', 'R'};
  for (const char letter : letters) {
    const std::vector<std::string> lines = linesOf(readFile(trajectoryFile(letter)));
    ASSERT_EQ(lines.size(), 4803u) << letter;
    EXPECT_EQ(lines[0], "# Created by IJMNXYZ data");
    EXPECT_EQ(lines[1], "# Length : 4800");
    EXPECT_EQ(lines[2], "# Data :");
  }
  EXPECT_EQ(linesOf(readFile(trajectoryFile('C')))[3].rfind("20 15 20 15 ", 0), 0u);
  const testsupport::CommandResult printed = paths.get();
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  for (const char letter : letters) {
    EXPECT_NE(printed.out.find(trajectoryFile(letter)), std::string::npos) << printed.out;
  }

  // The OBJ file in the working directory: a vertex per point, a quad per inner cell.
  const std::string obj = readFile(dir + "/factorization" + fileNumber + ".obj");
  EXPECT_EQ(obj.rfind("# Created by AWOFormatter\n\nmtllib c1_0.mtl\n\n", 0), 0u);
  EXPECT_NE(obj.find("\n# 4800 vertices\n\nvt "), std::string::npos);
  size_t faces = 0;
  for (const std::string& line : linesOf(obj)) faces += line.rfind("f ", 0) == 0;
  EXPECT_EQ(faces, 79u * 59u);
}

TEST_F(ShapeRecoveryProcess, FailedRunsReportTheirErrorOnce) {
  // An oversized image set fails the check; the next cycle reports it once.
  const cv::Mat big(240, 321, CV_8UC3, cv::Scalar(0, 0, 0));
  injectImages("ImgIn_2dcdp1", big, big);
  ASSERT_TRUE(recovery->waitForLine(kResetLine)) << recovery->transcript();
  EXPECT_LT(lineIndex("ERROR: This image data is outside the size target"),
            lineIndex("ERROR: Image data error"));
  EXPECT_EQ(recovery->countLine("ERROR: Image data error"), 1);

  // After a new activation: three object pixels are too few for a shape.
  tool({"deact", kRecovery});
  activateRecovery();
  cv::Mat reference = recoveryscenes::referenceImage({});
  for (int x = 40; x < 43; ++x) reference.at<cv::Vec3b>(30, x) = cv::Vec3b(10, 10, 10);
  injectImages("ImgIn_2dcdp1", reference, reference);
  sendResults();
  ASSERT_TRUE(recovery->waitForLine("ERROR: Can't create object")) << recovery->transcript();
  ASSERT_TRUE(recovery->waitForLineCount(kResetLine, 2));
  EXPECT_EQ(recovery->countLine("Factorization RTC process was successful"), 0);
  EXPECT_NE(lineIndex("ERROR: 3 object pixels are too few for the factorization (at least 4 are "
                      "needed)"),
            -1);
}

}  // namespace
