// The surfacedisplay program as an operator runs it: started beside a private naming
// service, driven with rtctl, its window watched on a private X server.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/testing/ProcessFixture.h"
#include "testing/ScreenChecks.h"
#include "testing/TestSurface.h"
#include "testing/VirtualScreen.h"

namespace {

using sdtest::changedShare;
using sdtest::colourShare;
using sdtest::surfaceWidth;
using testsupport::Program;

// The component's type name with instance number 0, under which rtctl finds it.
const char kName[] = "SurfaceDisplay0.rtc";
const char kWrongInput[] = "ERROR: Input port data wrong";
// The tests count this line to tell how many times shape files were loaded.
const char kRead[] = "Successful reading of the 3D image object file.";

// Starts the program for a test and talks to it through rtctl and its printed lines. A test calls
// startProgram itself, so that it can set up the environment the program inherits beforehand.
class SurfaceDisplayProgram : public testsupport::ProcessTest {
 protected:
  void startProgram() {
    // The program runs from a copy in its own directory, as an operator installs it: its
    // storage directory is then its own, also when several tests run at once.
    const std::string executable = dir + "/surfacedisplay";
    std::filesystem::copy_file(testsupport::programPath("surfacedisplay"), executable);
    // A rate of 20 makes the component poll its ports every 50 ms.
    program_ = &start(executable, dir, {{"exec_cxt.periodic.rate", "20"}});
    ASSERT_TRUE(program_->waitForOutput("absolute dir path: ")) << program_->transcript();
    for (const std::string& line : program_->outLines()) {
      // The prefix is 19 characters long, so the rest of the line is the directory.
      if (line.rfind("absolute dir path: ", 0) == 0) storageDir_ = line.substr(19);
    }
    ASSERT_EQ(storageDir_, dir + "/3d_shape");
    ASSERT_TRUE(waitForComponent());
  }

  void TearDown() override { std::filesystem::remove(dir + "/surfacedisplay"); }

  // Repeats a one-second wait up to 40 times, because the component may not be registered yet when
  // the first attempt is made. If every attempt uses its full second, it gives up after about 40
  // seconds.
  bool waitForComponent() {
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (rtctl({"wait", kName, "--state", "inactive", "--timeout", "1"}).exitCode == 0)
        return true;
    }
    return false;
  }

  testsupport::CommandResult rtctl(const std::vector<std::string>& args) {
    return testsupport::rtctl(ns, args);
  }

  void inject(const std::string& port, const std::string& text) {
    // The port is addressed as component and port name, for example
    // "SurfaceDisplay0.rtc:In_Z_coordinate". The base class is named explicitly because this
    // method hides its inject.
    ProcessTest::inject(std::string(kName) + ":" + port, "--string", {text});
  }

  std::string storageDir_;
  Program* program_ = nullptr;
};

TEST_F(SurfaceDisplayProgram, WithoutADisplayTheActivationFailsWithAClearLine) {
  // The variable is removed before the program starts, since a child process inherits the
  // environment as it is at that moment.
  unsetenv("DISPLAY");
  startProgram();
  // act waits for the state and names the error state it ended in.
  const auto act = rtctl({"act", kName});
  EXPECT_EQ(act.exitCode, 1);
  EXPECT_NE(act.err.find("state Error"), std::string::npos) << act.err;
  EXPECT_TRUE(program_->waitForLine(
      "ERROR: No display can be opened for the windows. Please check DISPLAY."))
      << program_->transcript();
  EXPECT_TRUE(program_->waitForLine(
      "ERROR: Error was detected. Please reset the SurfaceDisplay RTC by the RT System Editor."));
  EXPECT_EQ(rtctl({"wait", kName, "--state", "error"}).exitCode, 0);
  // The activation returns before the display thread is started, so its start line must not
  // appear, and the program itself must survive.
  EXPECT_EQ(program_->countLine("StartGLUT"), 0);
  EXPECT_TRUE(program_->running());
}

// Adds a virtual screen shared by all tests of the suite, while the surface directory and the
// activation count belong to a single test. The tests judge the viewer by screenshots of its
// window, mostly by the share of pixels in a given colour.
class SurfaceDisplayOnScreen : public SurfaceDisplayProgram {
 protected:
  static void SetUpTestSuite() {
    screen_ = new sdtest::VirtualScreen();
    // The program keeps its window connection until it ends; the server goes last.
    std::atexit([] { delete screen_; });
  }

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!screen_->started()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    setenv("DISPLAY", screen_->display().c_str(), 1);
    surfaceDir_ = testsupport::makeTempDir("surfacedisplay-surface");
    sdtest::writeShapeFiles(surfaceDir_);
  }

  cv::Mat waitForWindow(const std::function<bool(const cv::Mat&)>& seen) {
    return sdtest::waitForWindow(*screen_, seen);
  }

  void keep(const cv::Mat& window, const std::string& name) {
    sdtest::keepScreenshot(window, SCREENSHOT_DIR, "program_" + name);
  }

  // Drags with the left mouse button, from and to positions given relative to the viewer window;
  // the window's origin is added to get screen coordinates. A failed assertion leaves only this
  // helper, not the test that called it.
  void drag(int fromX, int fromY, int toX, int toY) {
    const auto x = [](int v) { return std::to_string(sdtest::kViewerWindow.x + v); };
    const auto y = [](int v) { return std::to_string(sdtest::kViewerWindow.y + v); };
    ASSERT_TRUE(screen_->xdotool({"mousemove", x(fromX), y(fromY)}));
    ASSERT_TRUE(screen_->xdotool({"mousedown", "1"}));
    ASSERT_TRUE(screen_->xdotool({"mousemove", x(toX), y(toY)}));
    ASSERT_TRUE(screen_->xdotool({"mouseup", "1"}));
  }

  void activate() {
    ASSERT_EQ(rtctl({"act", kName}).exitCode, 0);
    // Printed lines add up over the program's life, so the second activation has to wait for the
    // second such line.
    ASSERT_TRUE(program_->waitForLineCount("StartGLUT", ++activations_)) << program_->transcript();
  }

  static sdtest::VirtualScreen* screen_;
  std::string surfaceDir_;
  int activations_ = 0;
};

sdtest::VirtualScreen* SurfaceDisplayOnScreen::screen_ = nullptr;

TEST_F(SurfaceDisplayOnScreen, ShowsTheSentSurfaceAndFollowsCommandsAndTheMouse) {
  startProgram();
  // Background red 0, green 128, blue 255: bytes (255, 128, 0) on the screen.
  ASSERT_EQ(rtctl({"conf", kName, "set", "Back_Color_Green", "128"}).exitCode, 0);
  const cv::Vec3b background(255, 128, 0);
  // Pixels are in blue, green, red order. A drawn surface covers part of the window, so between 20
  // and 80 percent must remain background.
  const auto showsSurface = [&](const cv::Mat& w) {
    const double share = colourShare(w, background, 8);
    return share > 0.2 && share < 0.8;
  };
  // Activation follows the configuration change because onActivated is what hands the colour to
  // the viewer.
  activate();

  inject("opengl_file_path", surfaceDir_);
  ASSERT_TRUE(program_->waitForLine(kRead)) << program_->transcript();
  // The files are loaded but "play" has not been sent, so the window must show background alone.
  // The condition is checked again on the returned picture, so the result does not rest on the
  // wait alone.
  const cv::Mat stopped =
      waitForWindow([&](const cv::Mat& w) { return colourShare(w, background, 8) > 0.999; });
  EXPECT_GT(colourShare(stopped, background, 8), 0.999);

  inject("InPlay_3DSystem", "play");
  const cv::Mat front = waitForWindow(showsSurface);
  keep(front, "playing");
  // The two blocks touch at (640, 360): red to the upper left, white to the lower right. A picture
  // turned upside down by half a turn would swap them and fail. The strip at the left edge must
  // stay free of the surface.
  EXPECT_GT(colourShare(front(cv::Rect(340, 160, 300, 200)), cv::Vec3b(0, 0, 255)), 0.5);
  EXPECT_GT(colourShare(front(cv::Rect(640, 360, 300, 200)), cv::Vec3b(255, 255, 255)), 0.5);
  EXPECT_GT(colourShare(front(cv::Rect(0, 0, 200, 720)), background, 8), 0.99);

  inject("In_wire_frame_mode", "wire_frame_on");
  const cv::Rect middle(340, 160, 600, 400);
  // Between the lines of the wire frame the background shows through, so it takes over more than
  // half of an area that the filled surface covered.
  const cv::Mat wire =
      waitForWindow([&](const cv::Mat& w) { return colourShare(w(middle), background, 8) > 0.5; });
  keep(wire, "wire_frame");
  EXPECT_GT(colourShare(wire(middle), background, 8), 0.5);
  // This command is spelled with a single "f"; "wire_frame_off" is among the refused ones below.
  inject("In_wire_frame_mode", "wire_frame_of");
  EXPECT_LT(
      changedShare(waitForWindow([&](const cv::Mat& w) { return changedShare(w, front) < 0.001; }),
                   front),
      0.001);

  const int frontWidth = surfaceWidth(front, background);
  // Sixty columns to the right turn the view by about 60 degrees, and thirty rows up wrap the
  // pitch to 330. A flat surface turned by 60 degrees appears about half as wide (cosine 0.5), so
  // the limit of 0.7 leaves room for its depth and the perspective.
  drag(640, 360, 700, 330);
  const cv::Mat turned = waitForWindow([&](const cv::Mat& w) {
    return showsSurface(w) && surfaceWidth(w, background) < frontWidth * 0.7;
  });
  keep(turned, "turned");
  EXPECT_LT(surfaceWidth(turned, background), frontWidth * 0.7);

  // "30" scales the depth by 3.9. The view is still turned, so the deeper surface changes its
  // outline.
  inject("In_Z_coordinate", "30");
  const cv::Mat deep =
      waitForWindow([&](const cv::Mat& w) { return changedShare(w, turned) > 0.01; });
  keep(deep, "z_30");
  EXPECT_GT(changedShare(deep, turned), 0.01);

  // Refused commands leave the picture as it is.
  for (const auto& [port, text] : {std::pair<const char*, const char*>{"InPlay_3DSystem", "PLAY"},
                                   {"InPlay_3DSystem", "Play"},
                                   {"In_wire_frame_mode", "wire_frame_off"},
                                   {"In_Z_coordinate", "31"},
                                   {"In_Z_coordinate", "abc"}}) {
    // Counting beforehand ties the awaited message to this command, as earlier refusals printed
    // the same line.
    const int before = program_->countLine(kWrongInput);
    inject(port, text);
    EXPECT_TRUE(program_->waitForLineCount(kWrongInput, before + 1)) << port << " " << text;
  }
  EXPECT_LT(
      changedShare(waitForWindow([&](const cv::Mat& w) { return changedShare(w, deep) < 0.001; }),
                   deep),
      0.001);

  inject("InPlay_3DSystem", "stop");
  waitForWindow([&](const cv::Mat& w) { return colourShare(w, background, 8) > 0.999; });
}

TEST_F(SurfaceDisplayOnScreen, TakesItsOwnStorageDirectoryInPlaceAndRefusesWrongPaths) {
  startProgram();
  activate();
  // The path exists but names a file, which is refused in the same way as a missing directory.
  inject("opengl_file_path", surfaceDir_ + "/3d_shape.ftv");
  EXPECT_TRUE(program_->waitForLine("ERROR: The input directory path wrong"))
      << program_->transcript();

  inject("opengl_file_path", surfaceDir_);
  ASSERT_TRUE(program_->waitForLineCount(kRead, 1)) << program_->transcript();
  EXPECT_TRUE(std::filesystem::exists(storageDir_ + "/3d_shape.ftv"));

  // The storage directory itself: its files are loaded as they are, not deleted.
  inject("opengl_file_path", storageDir_);
  EXPECT_TRUE(program_->waitForLineCount(kRead, 2)) << program_->transcript();
  EXPECT_TRUE(std::filesystem::exists(storageDir_ + "/3d_shape.bmp"));

  // A directory with one file of the pair: silently ignored.
  const std::string half = testsupport::makeTempDir("surfacedisplay-half");
  std::filesystem::copy_file(surfaceDir_ + "/3d_shape.ftv", half + "/3d_shape.ftv");
  inject("opengl_file_path", half);
  // An ignored directory prints nothing to wait for. This later command and the surface it brings
  // up show that the program has gone on working; the count of loads must still be 2 after that.
  inject("InPlay_3DSystem", "play");
  waitForWindow([](const cv::Mat& w) { return colourShare(w, cv::Vec3b(255, 0, 0), 8) < 0.8; });
  EXPECT_EQ(program_->countLine(kRead), 2);
  EXPECT_EQ(program_->countLine("ERROR: The input directory path wrong"), 1);
}

TEST_F(SurfaceDisplayOnScreen, ShowsCheckedImagesAndClosesItsWindowsOnDeactivation) {
  startProgram();
  activate();
  const std::string dir = testsupport::makeTempDir("surfacedisplay-images");
  // The matrix size is given as rows, then columns, so this image is 800 wide and 600 high and
  // exceeds the 640 by 480 limit. The second image meets the limit exactly and must pass.
  cv::imwrite(dir + "/large.png", cv::Mat(600, 800, CV_8UC3, cv::Scalar(0, 200, 0)));
  cv::imwrite(dir + "/fits.png", cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 200, 0)));
  ASSERT_EQ(
      rtctl({"inject", std::string(kName) + ":ImgIn", "--image", dir + "/large.png"}).exitCode, 0);
  EXPECT_TRUE(program_->waitForLine("ERROR: This image data is outside the size target"));
  ASSERT_EQ(rtctl({"inject", std::string(kName) + ":ImgIn", "--image", dir + "/fits.png"}).exitCode,
            0);
  // With --sync the search waits until a matching window is there.
  EXPECT_TRUE(screen_->xdotool({"search", "--sync", "--onlyvisible", "--name", "Check images"}));

  ASSERT_EQ(rtctl({"deact", kName}).exitCode, 0);
  ASSERT_TRUE(program_->waitForLine("onDeactivated execution")) << program_->transcript();
  const auto lines = program_->outLines();
  // Gives the position of the first such line, or the number of lines if there is none. A missing
  // line thus fails the comparison in which it stands on the left.
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  // The order shows that the viewer's window and thread are closed before onDeactivated reports
  // its end.
  EXPECT_LT(at("destroy all windows"), at("close the opengl window"));
  EXPECT_LT(at("close the opengl window"), at("close the opengl thread"));
  EXPECT_LT(at("close the opengl thread"), at("onDeactivated execution"));
  EXPECT_EQ(program_->countLine("ERROR: This image data is outside the size target"), 1);
  // The viewer's window must be gone, so a search for its title has to fail.
  EXPECT_FALSE(screen_->xdotool({"search", "--name", "Free viewpoint television"}));

  // A new activation opens a new window that works as the first did.
  activate();
  // Deactivation freed the surface, so the files are sent again before playing.
  inject("opengl_file_path", surfaceDir_);
  inject("InPlay_3DSystem", "play");
  const cv::Mat again = waitForWindow([](const cv::Mat& w) {
    return colourShare(w(cv::Rect(340, 160, 300, 200)), cv::Vec3b(0, 0, 255)) > 0.5;
  });
  EXPECT_GT(colourShare(again(cv::Rect(340, 160, 300, 200)), cv::Vec3b(0, 0, 255)), 0.5);
}

}  // namespace
