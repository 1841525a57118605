// The imagesource program driven as an operator would: its sets reach CaptureDirector's
// camera port and come out in the director's pairs; a source that does not open puts it
// into the error state, and a reset and an activation start it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "imagesource/testing/SourceFiles.h"
#include "tests/testing/ProcessFixture.h"

using testsupport::Program;

namespace {

const std::string kSource = "ImageSource0.rtc";
const std::string kDirector = "CaptureDirector0.rtc";
const int kFrames = 3;

class ImageSourceProcess : public testsupport::ProcessTest {
 protected:
  void SetUp() override {
    source = &start(testsupport::programPath("imagesource"), dir + "/source");
    tool({"wait", kSource, "--state", "inactive"});
    for (int view = 0; view < 3; ++view) {
      views.push_back(dir + "/view" + std::to_string(view));
      imagesource::testing::writeImages(views.back(), view, kFrames, cv::Size(64, 48));
    }
    tool({"conf", kSource, "set", "source_kind", "folders"});
  }
  void setLocations(const std::string& third) {
    tool({"conf", kSource, "set", "locations", views[0] + "|" + views[1] + "|" + third});
  }
  // Image k of the n-th pair the tool saved.
  cv::Mat savedImage(int arrival, int k) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d_%d.png", arrival, k);
    return cv::imread(dir + "/pairs" + name, cv::IMREAD_COLOR);
  }

  Program* source = nullptr;
  std::vector<std::string> views;
};

TEST_F(ImageSourceProcess, SetsReachTheDirectorsCameraPortInOrder) {
  Program& director =
      start(testsupport::programPath("capturedirector"), dir + "/director",
            {{"exec_cxt.periodic.rate", "20"}});
  tool({"wait", kDirector, "--state", "inactive"});
  setLocations(views[2]);
  // Every set is sent: the reader waits for the port to take the last one.
  tool({"conf", kSource, "set", "drop_policy", "wait"});
  tool({"con", kSource + ":ImgOut", kDirector + ":ImgIn_Camera"});
  std::unique_ptr<Program> pairs =
      watch(kDirector, kDirector + ":ImgOut_2dcdp1", {"--save", dir + "/pairs"});
  activate(kDirector, director);
  inject(kDirector + ":StartIn_3DSystem", "--string", {"play"});
  ASSERT_TRUE(director.waitForLine("3D images creation enable")) << director.transcript();

  // The tool also watches the source's port and prints the bytes of the first set: they
  // begin with tm, seconds and nanoseconds as little-endian CDR.
  std::unique_ptr<Program> bytes =
      watch(kSource, kSource + ":ImgOut", {"--hex", "--count", "1", "--timeout", "60"});
  const long before = static_cast<long>(std::time(nullptr));
  activate(kSource, *source);
  ASSERT_TRUE(source->waitForLine("source: folders " + views[0] + " | " + views[1] + " | " +
                                  views[2] + ", 3 sets, views of 64 x 48"))
      << source->transcript();
  ASSERT_TRUE(bytes->waitForExit(60)) << bytes->transcript();
  const long after = static_cast<long>(std::time(nullptr));
  ASSERT_FALSE(bytes->outLines().empty()) << bytes->transcript();
  unsigned char tm[8] = {};
  ASSERT_EQ(std::sscanf(bytes->outLines()[0].c_str(), "bytes %*u: %2hhx%2hhx%2hhx%2hhx %2hhx%2hhx%2hhx%2hhx",
                        &tm[0], &tm[1], &tm[2], &tm[3], &tm[4], &tm[5], &tm[6], &tm[7]),
            8);
  const long seconds = tm[0] | tm[1] << 8 | tm[2] << 16 | static_cast<long>(tm[3]) << 24;
  const long nanoseconds = tm[4] | tm[5] << 8 | tm[6] << 16 | static_cast<long>(tm[7]) << 24;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_LT(nanoseconds, 1000000000);
  ASSERT_TRUE(source->waitForOutput("end of source: waiting")) << source->transcript();

  // The director sends each set on as the pair (centre, view 0); its second pair has no
  // receiver, so no creation starts and it takes the next set at once.
  for (int frame = 0; frame < kFrames; ++frame) {
    cv::Mat centre, side;
    for (int attempt = 0; attempt < 200 && (centre.empty() || side.empty()); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      centre = savedImage(frame + 1, 0);
      side = savedImage(frame + 1, 1);
    }
    ASSERT_FALSE(centre.empty() || side.empty()) << director.transcript();
    EXPECT_EQ(centre.size(), cv::Size(64, 48));
    EXPECT_EQ(imagesource::testing::frameOf(centre, 1), frame);
    EXPECT_EQ(imagesource::testing::frameOf(side, 0), frame);
  }
  EXPECT_EQ(director.countLine("3D image creation of camera image"), kFrames);

  tool({"deact", kSource});
  ASSERT_TRUE(source->waitForOutput(
      "sets read: 3, sent: 3, dropped: 0, corrupt frames skipped: 0, largest skew between views: "))
      << source->transcript();
}

TEST_F(ImageSourceProcess, ASourceThatDoesNotOpenIsFixedThenResetAndActivated) {
  setLocations(dir + "/gone");
  EXPECT_NE(testsupport::rtctl(ns, {"act", kSource}).exitCode, 0);
  ASSERT_TRUE(source->waitForLine("ERROR: folder " + dir + "/gone (view 2) does not exist"))
      << source->transcript();
  ASSERT_TRUE(source->waitForLine(
      "ERROR: Error was detected. Please reset the ImageSource RTC by the RT System Editor."))
      << source->transcript();
  tool({"wait", kSource, "--state", "error"});

  setLocations(views[2]);
  tool({"reset", kSource});
  ASSERT_TRUE(source->waitForLine("onReset execution")) << source->transcript();
  activate(kSource, *source);
  ASSERT_TRUE(source->waitForOutput("end of source: waiting")) << source->transcript();
  // Nothing is connected: the line comes once, and every set read counts as dropped.
  EXPECT_EQ(source->countLine(
                "ERROR: Image data port is not connected. please check the connect of data port!"),
            1);
  tool({"deact", kSource});
  ASSERT_TRUE(source->waitForOutput("sets read: 3, sent: 0, dropped: 3, corrupt frames skipped: 0"))
      << source->transcript();
}

// A source that opened but fails while it is read (here every set is corrupt, and looping
// would read nothing for ever) ends in the error state too, with its warnings counted.
TEST_F(ImageSourceProcess, ASourceThatFailsWhileReadingGoesToError) {
  for (int frame = 0; frame < kFrames; ++frame)
    testsupport::writeFile(views[1] + "/frame" + std::to_string(frame) + ".png", "broken");
  setLocations(views[2]);
  tool({"conf", kSource, "set", "loop", "yes"});
  // The source fails within its first cycles: act reports the activation or the Error it
  // turned into, depending on how soon the failure comes.
  testsupport::rtctl(ns, {"act", kSource});
  ASSERT_TRUE(source->waitForLine("onActivated execution")) << source->transcript();
  ASSERT_TRUE(source->waitForLine(
      "ERROR: the source gave no set that decodes from its start frame to its end; check the "
      "source and start_frame"))
      << source->transcript();
  tool({"wait", kSource, "--state", "error"});
  EXPECT_EQ(source->countLine("WARNING: " + views[1] + "/frame0.png does not decode; the set is "
                              "skipped"),
            1);
  EXPECT_TRUE(source->waitForOutput("sets read: 0, sent: 0, dropped: 0, corrupt frames skipped: 3"))
      << source->transcript();
}

}  // namespace
