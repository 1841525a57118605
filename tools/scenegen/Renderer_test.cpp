/*
 * Tests the terrain renderer from two sides. The first tests build a small scene in memory, render
 * its views and compare pixels, masks and world points directly. The later ones run the scenegen
 * program through the shell, let it write into a temporary directory and read the files back. Pure
 * blue ties both together: rendered pixels outside the mask must have exactly that colour, which
 * lets the program test count terrain pixels from an image alone.
 */
#include "Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tests/testing/TestFiles.h"

namespace {

using scenegen::Camera;
using scenegen::RenderedView;

// Members are initialised in the order of declaration, so terrain and texture must stay above
// renderer, which is constructed from them.
struct Scene {
  scenegen::Terrain terrain{3};
  cv::Mat texture = scenegen::proceduralTexture(3, cv::Size(512, 384));
  scenegen::Renderer renderer{terrain, texture, 120};
  std::vector<Camera> cameras;
  cv::Size frame{320, 240};

  explicit Scene(double step) {
    // With a step of 5 the azimuths are -5, 0 and 5, so cameras[1] is the centre view and its
    // neighbours are the left and right ones. All three are fitted in one call before anything is
    // rendered.
    for (int k = -1; k <= 1; ++k) cameras.push_back(scenegen::orbitCamera(k * step, 50, 60));
    renderer.fitCameras(cameras, frame, 0.8);
  }
};

TEST(RendererTest, TerrainFillsTheCentreOnPureBlue) {
  const Scene scene(5);
  const RenderedView view = scene.renderer.render(scene.cameras[1], scene.frame);
  const cv::Vec3b blue(255, 0, 0);
  int object = 0, blueObject = 0, wrongBackground = 0;
  for (int y = 0; y < view.image.rows; ++y) {
    for (int x = 0; x < view.image.cols; ++x) {
      const bool seen = view.mask.at<uchar>(y, x) != 0;
      const bool isBlue = view.image.at<cv::Vec3b>(y, x) == blue;
      object += seen;
      // A bool adds 0 or 1. Mask and colour must agree both ways: no terrain pixel is pure blue,
      // and no pixel outside the mask is anything else.
      blueObject += seen && isBlue;
      wrongBackground += !seen && !isBlue;
    }
  }
  EXPECT_EQ(blueObject, 0);
  EXPECT_EQ(wrongBackground, 0);
  const double share = double(object) / view.image.total();
  // Of the 320 x 240 = 76800 pixels, more than 26880 and fewer than 61440 must show terrain.
  EXPECT_GT(share, 0.35);
  EXPECT_LT(share, 0.8);
  const cv::Rect box = cv::boundingRect(view.mask);
  // The middle of the mask's bounding box may lie up to 32 pixels from column 160 and 24 from row
  // 120.
  EXPECT_NEAR(box.x + box.width / 2.0, scene.frame.width / 2.0, scene.frame.width * 0.1);
  EXPECT_NEAR(box.y + box.height / 2.0, scene.frame.height / 2.0, scene.frame.height * 0.1);
  // Strong texture: neighbouring pixels differ clearly on average.
  cv::Mat grey, dx;
  cv::cvtColor(view.image, grey, cv::COLOR_BGR2GRAY);
  // Both rectangles are 318 columns wide and start two columns apart, so dx holds |grey(x) -
  // grey(x + 2)|. The mask is cropped to the same size because cv::mean needs it to match.
  cv::absdiff(grey(cv::Rect(0, 0, grey.cols - 2, grey.rows)),
              grey(cv::Rect(2, 0, grey.cols - 2, grey.rows)), dx);
  EXPECT_GT(cv::mean(dx, view.mask(cv::Rect(0, 0, grey.cols - 2, grey.rows)))[0], 6.0);
}

// Mean colour difference between centre pixels and the side view at the true position
// moved by `shift` pixels.
double sideViewDifference(const RenderedView& centre, const RenderedView& side,
                          const Camera& sideCamera, double shift) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < centre.image.rows; y += 2) {
    for (int x = 0; x < centre.image.cols; x += 2) {
      if (!centre.mask.at<uchar>(y, x)) continue;
      const cv::Point2d p = sideCamera.project(centre.world.at<cv::Vec3d>(y, x));
      const int sx = int(std::lround(p.x + shift)), sy = int(std::lround(p.y));
      // Points that project outside the side image are left out of both sum and count, so they do
      // not distort the mean.
      if (sx < 0 || sy < 0 || sx >= side.image.cols || sy >= side.image.rows) continue;
      // The pixels are widened to double first, since subtracting 8-bit vectors would clamp
      // negative differences to 0. The L1 norm adds the three channels, giving 0 to 765 per pixel.
      sum += cv::norm(
          cv::Vec3d(centre.image.at<cv::Vec3b>(y, x)) - cv::Vec3d(side.image.at<cv::Vec3b>(sy, sx)),
          cv::NORM_L1);
      ++count;
    }
  }
  return sum / count;
}

TEST(RendererTest, TrueCorrespondencesShowTheSameSurface) {
  const Scene scene(5);
  const RenderedView left = scene.renderer.render(scene.cameras[0], scene.frame);
  const RenderedView centre = scene.renderer.render(scene.cameras[1], scene.frame);
  const RenderedView right = scene.renderer.render(scene.cameras[2], scene.frame);
  for (const auto& [side, camera] :
       {std::pair{&left, &scene.cameras[0]}, {&right, &scene.cameras[2]}}) {
    const double atTruth = sideViewDifference(centre, *side, *camera, 0);
    const double offTruth = sideViewDifference(centre, *side, *camera, 4);
    // The limit is relative, so it does not depend on the texture's contrast: if a 4 pixel offset
    // gives 60, the true position must stay below 21.
    EXPECT_LT(atTruth, 0.35 * offTruth) << atTruth << " vs " << offTruth;
  }
  // The views differ: the side views are no copies of the centre.
  EXPECT_GT(cv::norm(left.image, centre.image, cv::NORM_L1) / centre.image.total(), 10.0);
}

TEST(RendererTest, ProgramWritesViewsAndTruth) {
  const std::string dir = testsupport::makeTempDir("scenegen_test");
  const std::string command = std::string(PROJECT_BIN_DIR) + "/scenegen --out " + dir +
                              " --views 4 --size 160x120 --seed 2 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int k = 0; k < 4; ++k) {
    const cv::Mat view =
        cv::imread(dir + "/view_0" + std::to_string(k) + ".png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(view.size(), cv::Size(160, 120)) << k;
    ASSERT_EQ(view.type(), CV_8UC3);
  }
  // Reconstruction 1 has view 2 as its centre: one truth row per terrain pixel of it.
  const cv::Mat centre = cv::imread(dir + "/view_02.png");
  int rows = 0;
  std::ifstream truth(dir + "/truth_01.txt");
  std::string line;
  while (std::getline(truth, line)) rows += !line.empty() && line[0] != '#';
  cv::Mat blue;
  cv::inRange(centre, cv::Scalar(255, 0, 0), cv::Scalar(255, 0, 0), blue);
  // The view has 160 x 120 = 19200 pixels; if 9200 of them were pure blue, the truth file would
  // need 10000 rows.
  EXPECT_EQ(rows, int(centre.total()) - cv::countNonZero(blue));
  const cv::Mat depth = cv::imread(dir + "/depth_01.tiff", cv::IMREAD_UNCHANGED);
  EXPECT_EQ(depth.type(), CV_32F);
  EXPECT_FALSE(std::ifstream(dir + "/truth_02.txt").good());  // 4 views make 2 reconstructions
}

// The terrain turns to and fro once over the frames: frames 0 and 4 of 8 show it unturned,
// frames 2 and 6 turned either way; each frame holds the left, centre and right views.
TEST(RendererTest, ProgramWritesAMovingThreeViewVideo) {
  const std::string dir = testsupport::makeTempDir("scenegen_video_test");
  const std::string video = dir + "/scene.avi";
  const std::string command = std::string(PROJECT_BIN_DIR) + "/scenegen --out " + dir +
                              " --video " + video + " --size 160x120 --frames 8 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  cv::VideoCapture capture(video);
  ASSERT_TRUE(capture.isOpened());
  std::vector<cv::Mat> frames;
  // Each frame is cloned because the capture may reuse its buffer for the next read, which would
  // leave the stored frames sharing pixels.
  for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
  ASSERT_EQ(frames.size(), 8u);
  ASSERT_EQ(frames[0].size(), cv::Size(480, 120));
  const auto difference = [](const cv::Mat& a, const cv::Mat& b) {
    // Dividing by pixels times channels gives the mean difference of one colour value, whatever
    // the size of the images compared.
    return cv::norm(a, b, cv::NORM_L1) / double(a.total() * a.channels());
  };
  const cv::Rect left(0, 0, 160, 120), centre(160, 0, 160, 120);
  // Frames of the same turn are alike up to the compression, which differs by encoder build:
  // identical frames came back 2.3 apart from one, 0 from another.
  EXPECT_LT(difference(frames[0], frames[4]), 0.2 * difference(frames[0], frames[2]));
  EXPECT_GT(difference(frames[2], frames[6]), 5 * difference(frames[0], frames[4]));
  EXPECT_GT(difference(frames[0](left), frames[0](centre)), 5 * difference(frames[0], frames[4]));
}

}  // namespace
