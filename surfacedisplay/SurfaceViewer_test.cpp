// The display thread in a real window on a private X server: what a user sees.
#include "SurfaceViewer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "testing/ScreenChecks.h"
#include "testing/TestSurface.h"
#include "testing/VirtualScreen.h"
#include "tests/testing/TestFiles.h"

namespace display {

namespace {

using sdtest::changedShare;
using sdtest::colourShare;
using sdtest::surfaceWidth;

const cv::Vec3b kBlue(255, 0, 0);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kGreen(0, 255, 0);
const cv::Vec3b kYellow(0, 255, 255);
const cv::Vec3b kWhite(255, 255, 255);

// Screen position of a point of the viewer's window.
std::string screenX(int x) { return std::to_string(sdtest::kViewerWindow.x + x); }
std::string screenY(int y) { return std::to_string(sdtest::kViewerWindow.y + y); }

// A drawn frame with the surface on the background. A window before its first frame
// holds no background at all.
bool showsSurface(const cv::Mat& window) {
  const double background = colourShare(window, kBlue);
  return background > 0.2 && background < 0.8;
}

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class SurfaceViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    screen_ = new sdtest::VirtualScreen();
    if (screen_->started()) setenv("DISPLAY", screen_->display().c_str(), 1);
    // The window toolkit keeps its connection to the server until the process ends, and
    // a server that goes first ends the process with an I/O error. Handlers registered
    // now run after those of the GL libraries.
    std::atexit([] { delete screen_; });
  }

  void SetUp() override {
    if (!screen_->started()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    ASSERT_TRUE(SurfaceViewer::displayAvailable());
    storage_ = testsupport::testDirectory();
    storage_.pop_back();
    sdtest::writeShapeFiles(storage_);
  }

  void TearDown() override {
    if (running_) viewer_.stopDisplay();
  }

  void start() {
    viewer_.setStorageDirectory(storage_);
    viewer_.setBackgroundColour(0.0f, 0.0f, 1.0f);
    viewer_.resetState();
    ASSERT_TRUE(viewer_.allocateSurface());
    ASSERT_TRUE(viewer_.startDisplayThread());
    running_ = true;
  }

  void stop() {
    viewer_.stopDisplay();
    running_ = false;
    viewer_.freeSurface();
  }

  void load() {
    viewer_.postNewFiles();
    ASSERT_TRUE(waitUntil([this] { return viewer_.dataReady(); }));
  }

  cv::Mat waitForWindow(const std::function<bool(const cv::Mat&)>& seen) {
    return sdtest::waitForWindow(*screen_, seen);
  }

  void keep(const cv::Mat& window, const std::string& name) {
    sdtest::keepScreenshot(window, SCREENSHOT_DIR, "viewer_" + name);
  }

  void drag(int fromX, int fromY, int toX, int toY) {
    ASSERT_TRUE(screen_->xdotool({"mousemove", screenX(fromX), screenY(fromY)}));
    ASSERT_TRUE(screen_->xdotool({"mousedown", "1"}));
    ASSERT_TRUE(screen_->xdotool({"mousemove", screenX(toX), screenY(toY)}));
    ASSERT_TRUE(screen_->xdotool({"mouseup", "1"}));
  }

  static sdtest::VirtualScreen* screen_;
  std::string storage_;
  SurfaceViewer viewer_;
  bool running_ = false;
};

sdtest::VirtualScreen* SurfaceViewerTest::screen_ = nullptr;

TEST_F(SurfaceViewerTest, ShowsTheBackgroundUntilPlayThenTheTexturedSurfaceInTheMiddle) {
  start();
  load();
  const cv::Mat stopped =
      waitForWindow([](const cv::Mat& w) { return colourShare(w, kBlue) > 0.999; });
  EXPECT_GT(colourShare(stopped, kBlue), 0.999);

  viewer_.postPlay(true);
  const cv::Mat playing = waitForWindow(showsSurface);
  keep(playing, "playing");
  // Each quarter of the texture lies in its quarter of the window, upright.
  EXPECT_GT(colourShare(playing(cv::Rect(340, 160, 300, 200)), kRed), 0.5);
  EXPECT_GT(colourShare(playing(cv::Rect(640, 160, 300, 200)), kGreen), 0.5);
  EXPECT_GT(colourShare(playing(cv::Rect(340, 360, 300, 200)), kYellow), 0.5);
  EXPECT_GT(colourShare(playing(cv::Rect(640, 360, 300, 200)), kWhite), 0.5);
  // The surface fills the middle and leaves the background around it.
  EXPECT_GT(colourShare(playing(cv::Rect(0, 0, 200, 720)), kBlue), 0.99);
  EXPECT_GT(colourShare(playing(cv::Rect(1080, 0, 200, 720)), kBlue), 0.99);
  EXPECT_GT(surfaceWidth(playing, kBlue), 600);

  viewer_.postPlay(false);
  waitForWindow([](const cv::Mat& w) { return colourShare(w, kBlue) > 0.999; });
  stop();
  EXPECT_TRUE(viewer_.loopEnded());
}

TEST_F(SurfaceViewerTest, WireFrameAndDepthExaggerationChangeThePicture) {
  start();
  load();
  viewer_.postPlay(true);
  const cv::Rect middle(340, 160, 600, 400);
  const cv::Mat filled = waitForWindow(
      [&](const cv::Mat& w) { return showsSurface(w) && colourShare(w(middle), kBlue) < 0.01; });
  ASSERT_LT(colourShare(filled(middle), kBlue), 0.01);

  viewer_.postWireFrame(1);
  const cv::Mat wire =
      waitForWindow([&](const cv::Mat& w) { return colourShare(w(middle), kBlue) > 0.5; });
  keep(wire, "wire_frame");
  EXPECT_GT(colourShare(wire(middle), kBlue), 0.5);

  viewer_.postWireFrame(0);
  const cv::Mat refilled =
      waitForWindow([&](const cv::Mat& w) { return changedShare(w, filled) < 0.001; });
  EXPECT_LT(changedShare(refilled, filled), 0.001);

  viewer_.postZScale(3.9f);
  const cv::Mat deep =
      waitForWindow([&](const cv::Mat& w) { return changedShare(w, filled) > 0.01; });
  keep(deep, "z_scale_3_9");
  EXPECT_GT(changedShare(deep, filled), 0.01);
  // The deeper bump recedes: its middle shrinks towards the centre, but the edges stay.
  EXPECT_EQ(surfaceWidth(deep, kBlue), surfaceWidth(filled, kBlue));

  // Out of range: ignored, the picture stays.
  viewer_.postZScale(4.0f);
  viewer_.postZScale(1.0f);
  const cv::Mat back =
      waitForWindow([&](const cv::Mat& w) { return changedShare(w, filled) < 0.001; });
  EXPECT_LT(changedShare(back, filled), 0.001);
}

TEST_F(SurfaceViewerTest, ALeftDragTurnsTheViewOnlyWhilePlaying) {
  start();
  load();
  // Stopped: the drag is not taken, also not later.
  drag(640, 360, 700, 360);
  viewer_.postPlay(true);
  const cv::Mat front = waitForWindow(showsSurface);
  const int frontWidth = surfaceWidth(front, kBlue);
  EXPECT_GT(frontWidth, 600);

  drag(640, 360, 700, 360);  // sixty degrees about the vertical axis
  const cv::Mat turned = waitForWindow([&](const cv::Mat& w) {
    return showsSurface(w) && surfaceWidth(w, kBlue) < frontWidth * 0.7;
  });
  keep(turned, "turned");
  EXPECT_LT(surfaceWidth(turned, kBlue), frontWidth * 0.7);
  EXPECT_GT(surfaceWidth(turned, kBlue), frontWidth * 0.2);
}

TEST_F(SurfaceViewerTest, ABitmapWithoutPixelsDrawsTheSurfacePlain) {
  std::ofstream(storage_ + "/3d_shape.bmp", std::ios::trunc) << "not a bitmap";
  start();
  load();
  viewer_.postPlay(true);
  const cv::Mat plain = waitForWindow(showsSurface);
  EXPECT_GT(colourShare(plain(cv::Rect(340, 160, 600, 400)), kWhite, 10), 0.99);
}

TEST_F(SurfaceViewerTest, StopsOnRequestAndStartsAgain) {
  start();
  stop();  // before any frame was drawn
  EXPECT_TRUE(viewer_.loopEnded());
  EXPECT_FALSE(screen_->xdotool({"search", "--name", "Free viewpoint television"}));
  start();
  load();
  viewer_.postPlay(true);
  const cv::Mat again = waitForWindow(showsSurface);
  EXPECT_GT(colourShare(again(cv::Rect(340, 160, 300, 200)), kRed), 0.5);
  stop();
  EXPECT_TRUE(viewer_.loopEnded());
}

TEST_F(SurfaceViewerTest, ClosingTheWindowEndsTheDisplayThreadUntilTheNextStart) {
  start();
  load();
  ASSERT_TRUE(screen_->requestClose("Free viewpoint television"));
  ASSERT_TRUE(waitUntil([this] { return viewer_.loopEnded(); }));
  stop();
  start();
  load();
  viewer_.postPlay(true);
  EXPECT_TRUE(showsSurface(waitForWindow(showsSurface)));
}

}  // namespace

}  // namespace display
