// The capturedirector program driven as an operator would: commands and image sets
// through the operator tool, the pairs it sends watched by the tool, and a scripted
// status provider on its service port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "tests/testing/ProcessFixture.h"

namespace fs = std::filesystem;
using testsupport::Program;

namespace {

const std::string kDirector = "CaptureDirector0.rtc";
const std::string kProvider = "StatusProvider0.rtc";
const std::string kNotConnected =
    "data port is not connected. please check the connect of data port!";

// One colour per image of a set, so every image sent on can be told apart.
struct ImageSet {
  std::vector<std::string> files;
  std::vector<cv::Vec3b> colours;
};

class CaptureDirectorProcess : public testsupport::ProcessTest {
 protected:
  void SetUp() override {
    director = &start("capturedirector", {{"exec_cxt.periodic.rate", "10"}});
    provider = &start(testsupport::programPath("capturedirector_test_provider"), dir + "/provider",
                      {{"exec_cxt.periodic.rate", "20"}});
    tool({"wait", kDirector, "--state", "inactive"});
    tool({"wait", kProvider, "--state", "inactive"});
    tool({"con", kDirector + ":Control3DShapeServ", kProvider + ":Status"});
    tool({"act", kProvider});
    activate(kDirector, *director);
  }

  void command(const std::string& port, const std::string& text) {
    inject(kDirector + ":" + port, "--string", {text});
  }
  void answers(const std::string& text) {
    inject(kProvider + ":Answers", "--string", {text});
    ASSERT_TRUE(provider->waitForLineCount("answers: " + text, ++answersGiven[text]))
        << provider->transcript();
  }
  ImageSet makeSet(const std::string& name, int shade) {
    ImageSet set;
    for (int k = 0; k < 3; ++k) {
      const cv::Vec3b colour(shade + 10 * k, 100 + k, 200 - shade);
      const std::string file = dir + "/" + name + std::to_string(k) + ".png";
      cv::imwrite(file, cv::Mat(480, 640, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2])));
      set.files.push_back(file);
      set.colours.push_back(colour);
    }
    return set;
  }
  void send(const std::string& port, const ImageSet& set) {
    inject(kDirector + ":" + port, "--images", set.files);
  }
  // The tool watches both out ports and saves what they send; returns once connected.
  void watchPairs() {
    for (int k = 1; k <= 2; ++k) {
      const std::string port = kDirector + ":ImgOut_2dcdp" + std::to_string(k);
      printers.push_back(std::make_unique<Program>(
          testsupport::programPath("rtctl"), dir,
          std::vector<std::string>{"-n", ns.address(), "print", port, "--save", pairDir(k)}));
    }
    ASSERT_TRUE(waitForConnectionCount(3)) << director->transcript();
  }
  std::string pairDir(int k) const { return dir + "/pairs" + std::to_string(k); }
  bool waitForConnectionCount(int count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (connectionCount(kDirector) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Image k of the n-th value a printer saved.
  cv::Mat savedImage(int printer, int arrival, int k) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d_%d.png", arrival, k);
    return cv::imread(pairDir(printer) + name, cv::IMREAD_COLOR);
  }
  // Waits until both printers have saved the images of their count-th value (the tool
  // prints a value before it saves its images, so the files are what to wait for).
  bool waitForPairs(int count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      bool saved = true;
      for (int printer = 1; printer <= 2; ++printer) {
        for (int k = 0; k < 2; ++k) saved = saved && !savedImage(printer, count, k).empty();
      }
      if (saved) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool allPixels(const cv::Mat& image, const cv::Vec3b& colour) const {
    if (image.empty()) return false;
    for (int i = 0; i < image.rows; ++i) {
      for (int j = 0; j < image.cols; ++j) {
        if (image.at<cv::Vec3b>(i, j) != colour) return false;
      }
    }
    return true;
  }

  Program* director = nullptr;
  Program* provider = nullptr;
  std::vector<std::unique_ptr<Program>> printers;
  std::map<std::string, int> answersGiven;
};

TEST_F(CaptureDirectorProcess, CameraSetGivesTwoPairsWithMaskedCentreAndCompletesOnCodeTwo) {
  tool({"conf", kDirector, "set", "Cut_Size_Adj", "0.5"});
  watchPairs();
  answers("5342 15342 25342 25342");
  command("StartIn_3DSystem", "PLAY");
  ASSERT_TRUE(director->waitForLine("3D images creation enable")) << director->transcript();
  const ImageSet set = makeSet("camera", 20);
  send("ImgIn_Camera", set);
  ASSERT_TRUE(director->waitForLine("auhwRetCode:1")) << director->transcript();
  ASSERT_TRUE(director->waitForLine("3D images creation completion!!!")) << director->transcript();
  ASSERT_TRUE(provider->waitForLine("ReqCreation3DObjResultStatus: 0")) << provider->transcript();
  ASSERT_TRUE(director->waitForLine("auhwRetCode:0")) << director->transcript();
  EXPECT_EQ(provider->countLine("Call GetCreation3DObjResultStatus 00025342"), 1);
  EXPECT_GE(director->countLine("[active] provider is active."), 3);

  // Pair 1 is centre and first side image, pair 2 centre and second side image; only the
  // inside of the central window keeps the centre's pixels.
  ASSERT_TRUE(waitForPairs(1));
  const cv::Vec3b blue(255, 0, 0);
  for (int printer = 1; printer <= 2; ++printer) {
    SCOPED_TRACE(printer);
    const cv::Mat centre = savedImage(printer, 1, 0);
    ASSERT_FALSE(centre.empty());
    EXPECT_TRUE(allPixels(savedImage(printer, 1, 1), set.colours[printer == 1 ? 0 : 2]));
    EXPECT_TRUE(allPixels(centre(cv::Rect(161, 121, 319, 239)), set.colours[1]));
    EXPECT_TRUE(allPixels(centre.rowRange(0, 121), blue));
    EXPECT_TRUE(allPixels(centre.rowRange(360, 480), blue));
    EXPECT_TRUE(allPixels(centre.colRange(0, 161), blue));
    EXPECT_TRUE(allPixels(centre.colRange(480, 640), blue));
  }
}

TEST_F(CaptureDirectorProcess, UnansweredOrForeignCompletionTimesOutAndFailedCodeEndsAtOnce) {
  command("StartIn_3DSystem", "play");
  ASSERT_TRUE(director->waitForLine("3D images creation enable")) << director->transcript();
  const ImageSet set = makeSet("camera", 40);

  // Without receivers the pairs cannot be sent and no creation starts.
  send("ImgIn_Camera", set);
  ASSERT_TRUE(director->waitForErrLine(kNotConnected)) << director->transcript();
  ASSERT_TRUE(director->waitForLine("auhwRetCode:65535")) << director->transcript();

  watchPairs();
  answers("15342 21111");
  send("ImgIn_Camera", set);
  ASSERT_TRUE(director->waitForLine("Failed to create the 3D images-object!"))
      << director->transcript();
  ASSERT_TRUE(director->waitForLine("Judge the error of image creation")) << director->transcript();
  EXPECT_EQ(director->countLine("3D images creation completion!!!"), 0);
  EXPECT_EQ(provider->countLine("ReqCreation3DObjResultStatus: 0"), 0);

  // The surface builder's failed code ends the creation without waiting for the countdown.
  answers("15342 35342");
  send("ImgIn_Camera", set);
  ASSERT_TRUE(director->waitForLine("Failed to create the 3D images-object!!!"))
      << director->transcript();
  ASSERT_TRUE(provider->waitForLine("ReqCreation3DObjResultStatus: 0")) << provider->transcript();
  ASSERT_TRUE(director->waitForLineCount("Judge the error of image creation", 2))
      << director->transcript();
  EXPECT_EQ(director->countLine("Failed to create the 3D images-object!"), 1);
}

TEST_F(CaptureDirectorProcess, CaptureSetArrivingDuringCreationIsReplayedAfterIt) {
  watchPairs();
  command("ModeIn_3DSystem", "capture");
  ASSERT_TRUE(director->waitForLine("Status change to capture")) << director->transcript();
  command("StartIn_3DSystem", "play");
  ASSERT_TRUE(director->waitForLine("3D images creation enable")) << director->transcript();
  answers("15342");
  const ImageSet first = makeSet("first", 60);
  const ImageSet second = makeSet("second", 90);
  send("ImgIn_Capture", first);
  ASSERT_TRUE(director->waitForLine("3D image creation of capture image"))
      << director->transcript();
  ASSERT_TRUE(provider->waitForLine("Call GetCreation3DObjResultStatus 00015342"))
      << provider->transcript();
  send("ImgIn_Capture", second);
  ASSERT_TRUE(director->waitForLine("Back up the image of capture")) << director->transcript();

  // The replayed creation polls right after the first one ends: its answers are queued behind
  // the one that ends the first, so that a slow test cannot leave it a stale finished code.
  answers("25342 15342 25342");
  ASSERT_TRUE(director->waitForLine("3D images creation completion!!!")) << director->transcript();
  ASSERT_TRUE(director->waitForLine("Recreate the 3D image")) << director->transcript();
  ASSERT_TRUE(waitForPairs(2));
  EXPECT_TRUE(allPixels(savedImage(1, 1, 1), first.colours[0]));
  EXPECT_TRUE(allPixels(savedImage(1, 2, 1), second.colours[0]));
  EXPECT_TRUE(allPixels(savedImage(2, 2, 1), second.colours[2]));
  EXPECT_TRUE(allPixels(savedImage(2, 2, 0), second.colours[1]));  // no mask at 1.0

  ASSERT_TRUE(director->waitForLineCount("3D images creation completion!!!", 2))
      << director->transcript();
  ASSERT_TRUE(director->waitForLine("auhwRetCode:0")) << director->transcript();
  EXPECT_EQ(director->countLine("Recreate the 3D image"), 1);
}

TEST_F(CaptureDirectorProcess, RefusedSetsSayWhyOnStandardErrorAndStartNothing) {
  command("StartIn_3DSystem", "play");
  ASSERT_TRUE(director->waitForLine("3D images creation enable")) << director->transcript();
  ImageSet set = makeSet("refused", 30);
  const std::string oversized = dir + "/oversized.png";
  cv::imwrite(oversized, cv::Mat(480, 641, CV_8UC3, cv::Scalar(1, 2, 3)));
  // Every image is checked: the empty one and the one a column too wide both say so.
  send("ImgIn_Camera", ImageSet{{"empty:", set.files[1], oversized}, {}});
  ASSERT_TRUE(director->waitForErrLine("input camera-image data is empty!"))
      << director->transcript();
  ASSERT_TRUE(director->waitForErrLine("input camera-image data is oversized!"))
      << director->transcript();
  ASSERT_TRUE(director->waitForLine("auhwRetCode:65535")) << director->transcript();
  // 640 x 480 is within the limit: the set passes and is sent (to no one here).
  send("ImgIn_Camera", set);
  ASSERT_TRUE(director->waitForErrLine(kNotConnected)) << director->transcript();
  int checkLines = 0;
  for (const std::string& line : director->errLines())
    checkLines += line.find("camera-image") != std::string::npos;
  EXPECT_EQ(checkLines, 2) << director->transcript();
  for (const std::string& line : director->outLines()) {
    EXPECT_EQ(line.find("camera-image"), std::string::npos) << line;
  }
}

}  // namespace
