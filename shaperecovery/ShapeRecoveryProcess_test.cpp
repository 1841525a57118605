// The shaperecovery program fed as in the live chain: an image set injected through the
// operator tool and both match results from a stand-in matcher program; the console lines
// and the written files are checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "shaperecovery/RecoveryTestScenes.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/ProcessFixture.h"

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
    startWith(&start("shaperecovery", {{"exec_cxt.periodic.rate", "20"}}));
  }

  void startWith(Program* program) {
    recovery = program;
    sender = &start("matchresultsender", {{"exec_cxt.periodic.rate", "20"}});
    tool({"con", kSender + ":Result_2dcdp", kRecovery + ":Result_2dcdp"});
    activateRecovery();
  }

  void TearDown() override {
    for (const char letter : {'L', 'C', 'R'}) std::remove(trajectoryFile(letter).c_str());
  }

  void activateRecovery() { activate(kRecovery, *recovery); }

  // The component reads the file number only when its run begins, and the middleware's in
  // port hands a value over only while its connection exists: the tool holds the connection
  // until the run has surely begun.
  std::future<testsupport::CommandResult> injectFileNumber(const std::string& number) {
    return std::async(std::launch::async, [this, number] {
      return tool({"inject", kRecovery + ":Traject_FileNo", "--short", number, "--hold", "3"});
    });
  }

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
    return testsupport::rtctl(
        ns, {"print", kRecovery + ":TrajectPath", "--count", "1", "--timeout", "60"});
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

  auto numberSent = injectFileNumber(fileNumber);
  const std::vector<recoveryscenes::PixelMatch> scene = recoveryscenes::testSceneMatches();
  const cv::Mat reference = recoveryscenes::referenceImage(scene);
  cv::Mat second;
  cv::resize(reference, second, cv::Size(320, 240));
  injectImages("ImgIn_2dcdp2", reference, second);
  sendResults();

  ASSERT_TRUE(recovery->waitForLine("Factorization RTC process was successful"))
      << recovery->transcript();
  numberSent.get();
  const long imageLine =
      lineIndex("ERROR: Image data port is not connected. please check the connect of data port!");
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

// One trajectory file's rows: i j m n and the recovered point.
struct Row {
  int i, j, m, n;
  float x, y, z;
};

std::vector<Row> rowsOf(const std::string& text) {
  std::vector<Row> rows;
  for (const std::string& line : linesOf(text)) {
    Row row;
    if (std::sscanf(line.c_str(), "%d %d %d %d %f %f %f", &row.i, &row.j, &row.m, &row.n, &row.x,
                    &row.y, &row.z) == 7) {
      rows.push_back(row);
    }
  }
  return rows;
}

// The rows of the three files of one run, and the run's own lines.
struct RecoveryRun {
  std::vector<Row> views[3];
  std::vector<std::string> lines;
  std::string text[3];
};

bool has(const RecoveryRun& run, const std::string& line) {
  return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

const char kFlipLine[] =
    "Depth sign: the shape was mirrored in depth, so that its left view turns as a left camera "
    "does";
const char kMissingRefinementLine[] =
    "WARNING: Sub-pixel matches of both matchers did not arrive with the sizes of their "
    "results; the whole-pixel matches are used";

// The runs of the test scene as computed and in camera order, of a patch given mirrored in
// camera order and as computed, and of the scene with its side views exchanged.
void expectDepthSigns(const RecoveryRun& plain, const RecoveryRun& ordered,
                      const RecoveryRun& mirroredBack, const RecoveryRun& reversed,
                      const RecoveryRun& swapped, const Program& recovery) {
  // The decomposition turns the test scene's views as its cameras are placed; with the views
  // exchanged the camera order gives the mirror image.
  EXPECT_FALSE(has(plain, kFlipLine));
  EXPECT_FALSE(has(ordered, kFlipLine));
  for (int view = 0; view < 3; ++view) EXPECT_EQ(ordered.text[view], plain.text[view]) << view;
  for (size_t k = 0; k < ordered.views[1].size() && k < swapped.views[1].size(); ++k) {
    const Row& a = ordered.views[1][k];
    const Row& b = swapped.views[1][k];
    ASSERT_TRUE(a.i == b.i && a.j == b.j && a.m == b.m && a.n == b.n) << k;
    ASSERT_NEAR(b.x, a.x, 1e-2) << k;
    ASSERT_NEAR(b.y, a.y, 1e-2) << k;
    ASSERT_NEAR(b.z, 200.0f - a.z, 1e-2) << k;
  }
  EXPECT_TRUE(has(mirroredBack, kFlipLine)) << recovery.transcript();
  EXPECT_FALSE(has(reversed, kFlipLine));
  for (size_t k = 0; k < reversed.views[1].size() && k < mirroredBack.views[1].size(); ++k)
    ASSERT_NEAR(mirroredBack.views[1][k].z, 200.0f - reversed.views[1][k].z, 1e-2) << k;
}

// The runs in camera order with the whole-pixel matches, with the refined positions, and
// with refinement on but no refined positions arriving.
void expectRefinedPositions(const RecoveryRun& ordered, const RecoveryRun& refined,
                            const RecoveryRun& unrefined, const Program& recovery) {
  // A quarter pixel in every other row of the left view moves the recovered points, not the
  // matches.
  double moved = 0;
  for (int view = 0; view < 3; ++view) {
    for (size_t k = 0; k < ordered.views[view].size() && k < refined.views[view].size(); ++k) {
      const Row& a = ordered.views[view][k];
      const Row& c = refined.views[view][k];
      ASSERT_TRUE(a.i == c.i && a.j == c.j && a.m == c.m && a.n == c.n) << view << " " << k;
      moved = std::max(moved, double(std::abs(c.z - a.z)));
    }
  }
  EXPECT_GT(moved, 0.01);
  EXPECT_FALSE(has(refined, kMissingRefinementLine));
  // Without refined positions the run is that of the whole-pixel matches, and says so.
  EXPECT_TRUE(has(unrefined, kMissingRefinementLine)) << recovery.transcript();
  for (int view = 0; view < 3; ++view) EXPECT_EQ(unrefined.text[view], ordered.text[view]) << view;
}

// Refined matches and the depth sign are options: the refined positions that arrive beside
// the results take the place of the whole-pixel ones in the factorization, and the camera
// order mirrors a shape whose left view turns as a right camera does. The files keep their
// format and their whole-pixel columns.
TEST_F(ShapeRecoveryProcess, RefinedMatchesAndTheDepthSignAreOptions) {
  tool({"con", kSender + ":Result_subpixel", kRecovery + ":Result_subpixel"});
  const std::vector<recoveryscenes::PixelMatch> scene = recoveryscenes::testSceneMatches();
  const cv::Mat reference = recoveryscenes::referenceImage(scene);
  cv::Mat second;
  cv::resize(reference, second, cv::Size(320, 240));
  const int firstNumber = std::stoi(fileNumber);
  std::vector<std::string> written;
  auto run = [&](int k) {
    const size_t before = recovery->outLines().size();
    const std::string number = std::to_string(firstNumber + k);
    auto numberSent = injectFileNumber(number);
    injectImages("ImgIn_2dcdp1", reference, second);
    sendResults();
    EXPECT_TRUE(recovery->waitForLineCount("Factorization RTC process was successful", k + 1))
        << recovery->transcript();
    numberSent.get();
    RecoveryRun result;
    const std::vector<std::string> all = recovery->outLines();
    result.lines.assign(all.begin() + long(before), all.end());
    const char letters[] = {'L', 'C', 'R'};
    for (int view = 0; view < 3; ++view) {
      const std::string path =
          std::string(PROJECT_BIN_DIR) + "/TrajectData" + number + letters[view] + ".ijmnxyz";
      written.push_back(path);
      result.text[view] = readFile(path);
      result.views[view] = rowsOf(result.text[view]);
      EXPECT_EQ(result.views[view].size(), 4800u) << k << " " << view;
    }
    return result;
  };

  const RecoveryRun plain = run(0);
  tool({"conf", kRecovery, "set", "depth_sign", "camera_order"});
  const RecoveryRun ordered = run(1);
  // A patch the decomposition gives mirrored: the camera order mirrors it back, as computed
  // it stays.
  tool({"conf", kSender, "set", "reversed_scene", "1"});
  const RecoveryRun mirroredBack = run(2);
  tool({"conf", kRecovery, "set", "depth_sign", "as_computed"});
  const RecoveryRun reversed = run(3);
  tool({"conf", kRecovery, "set", "depth_sign", "camera_order"});
  tool({"conf", kSender, "set", "reversed_scene", "0"});
  // The same matches with the side views exchanged: the mirror image of the scene.
  tool({"conf", kSender, "set", "swap_views", "1"});
  const RecoveryRun swapped = run(4);
  tool({"conf", kSender, "set", "swap_views", "0"});
  tool({"conf", kRecovery, "set", "refinement", "subpixel"});
  const RecoveryRun refined = run(5);
  tool({"discon", kSender + ":Result_subpixel", kRecovery + ":Result_subpixel"});
  const RecoveryRun unrefined = run(6);
  for (const std::string& path : written) std::remove(path.c_str());

  expectDepthSigns(plain, ordered, mirroredBack, reversed, swapped, *recovery);
  expectRefinedPositions(ordered, refined, unrefined, *recovery);
}

// The program beside its trajectory files and in its working directory on a disk that
// fills up after a good run: the next run's files fail with their lines, the files of the
// good run stay whole, nothing partial is left, and no success is reported.
class ShapeRecoveryOnFullDisk : public ShapeRecoveryProcess {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no full-disk test here: " << disk.reason();
    bin = disk.path() + "/bin";
    work = disk.path() + "/work";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(testsupport::programPath("shaperecovery"), bin + "/shaperecovery");
    startWith(&start(bin + "/shaperecovery", work, {{"exec_cxt.periodic.rate", "20"}}));
  }
  void TearDown() override {}

  // One run of the test scene, with the file number 0.
  void run() {
    const std::vector<recoveryscenes::PixelMatch> scene = recoveryscenes::testSceneMatches();
    const cv::Mat reference = recoveryscenes::referenceImage(scene);
    cv::Mat second;
    cv::resize(reference, second, cv::Size(320, 240));
    injectImages("ImgIn_2dcdp2", reference, second);
    sendResults();
  }
  std::vector<std::string> outputFiles() const {
    return {bin + "/TrajectData00L.ijmnxyz", bin + "/TrajectData00C.ijmnxyz",
            bin + "/TrajectData00R.ijmnxyz", work + "/factorization00.obj"};
  }

  testsupport::FullDisk disk{32u << 20};
  std::string bin, work;
};

TEST_F(ShapeRecoveryOnFullDisk, KeepsTheFilesOfTheLastGoodRunAndReportsNoSuccess) {
  run();
  ASSERT_TRUE(recovery->waitForLine("Factorization RTC process was successful"))
      << recovery->transcript();
  std::vector<std::string> good;
  for (const std::string& file : outputFiles()) {
    good.push_back(readFile(file));
    ASSERT_GT(good.back().size(), 1000u) << file;
  }

  ASSERT_TRUE(disk.fill());
  run();
  ASSERT_TRUE(recovery->waitForLine("ERROR: Can't create Object File")) << recovery->transcript();
  EXPECT_EQ(recovery->countLine("ERROR: Can't create Traject Data"), 3);
  EXPECT_TRUE(recovery->waitForErrLine("Can't Write objfile factorization00.obj"))
      << recovery->transcript();
  EXPECT_EQ(recovery->countLine("Factorization RTC process was successful"), 1);
  for (size_t k = 0; k < good.size(); ++k) EXPECT_EQ(readFile(outputFiles()[k]), good[k]) << k;
  EXPECT_EQ(testsupport::strayFiles(bin, "shaperecovery|TrajectData00[LCR]\\.ijmnxyz"), "");
  EXPECT_EQ(testsupport::strayFiles(work, "rtc\\.conf|factorization00\\.obj"), "");

  disk.drain();
  run();
  ASSERT_TRUE(recovery->waitForLineCount("Factorization RTC process was successful", 2))
      << recovery->transcript();
}

}  // namespace
