/*
 * Writes flat-coloured test frames and reads their origin back from a pixel. Blue carries the
 * view, green the frame number, and red is fixed at 128 as a further check. The writers and the
 * decoder share the same steps, so a frame can be recognised after it went through an image or
 * video file.
 */
#include "imagesource/testing/SourceFiles.h"

#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace imagesource {
namespace testing {

namespace {

// Levels far enough apart that video coding does not move a colour to its neighbour.
const int kViewStep = 80;
// Green is 20 + 12 * frame, so frames up to 19 (level 248) fit into 8 bits; longer sources would
// need another coding.
const int kFrameStep = 12;
// Must stay below half of kFrameStep, or neighbours overlap: frame 0 covers green 15 to 25 and
// frame 1 covers 27 to 37.
const int kTolerance = 5;

}  // namespace

cv::Scalar frameColour(int view, int frame) {
  return cv::Scalar(40 + kViewStep * view, 20 + kFrameStep * frame, 128);
}

bool decodeColour(const cv::Vec3b& colour, int& view, int& frame) {
  const int viewLevel = colour[0] - 40;
  const int frameLevel = colour[1] - 20;
  // Adding half a step before dividing rounds to the nearest level. Green 47 gives (27 + 6) / 12 =
  // frame 2, 3 off its exact level and so accepted.
  view = (viewLevel + kViewStep / 2) / kViewStep;
  frame = (frameLevel + kFrameStep / 2) / kFrameStep;
  return std::abs(viewLevel - view * kViewStep) <= kTolerance &&
         std::abs(frameLevel - frame * kFrameStep) <= kTolerance &&
         std::abs(colour[2] - 128) <= kTolerance;
}

int frameOf(const cv::Mat& image, int view) {
  if (image.empty() || image.type() != CV_8UC3) return -1;
  int foundView = -1, frame = -1;
  if (!decodeColour(image.at<cv::Vec3b>(image.rows / 2, image.cols / 2), foundView, frame))
    return -1;
  return foundView == view ? frame : -1;
}

std::vector<std::string> writeImages(const std::string& dir, int view, int count,
                                     cv::Size size, int firstNumber, const std::string& prefix) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (int frame = 0; frame < count; ++frame) {
    const std::string path = dir + "/" + prefix + std::to_string(firstNumber + frame) + ".png";
    cv::imwrite(path, cv::Mat(size, CV_8UC3, frameColour(view, frame)));
    paths.push_back(path);
  }
  return paths;
}

void writeVideo(const std::string& path, int view, int count, cv::Size size, double rate) {
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), rate,
                         size);
  // Throws here so that a missing encoder is not mistaken for a fault of the reader under test.
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + path);
  for (int frame = 0; frame < count; ++frame)
    writer.write(cv::Mat(size, CV_8UC3, frameColour(view, frame)));
}

void writeSideBySideVideo(const std::string& path, int count, cv::Size viewSize, double rate) {
  const cv::Size size(viewSize.width * 3, viewSize.height);
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), rate,
                         size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + path);
  for (int frame = 0; frame < count; ++frame) {
    cv::Mat image(size, CV_8UC3);
    // Each rectangle is a view into image's own pixels, so setTo fills that third in place. For
    // 64-wide views they start at 0, 64 and 128.
    for (int view = 0; view < 3; ++view)
      image(cv::Rect(view * viewSize.width, 0, viewSize.width, viewSize.height))
          .setTo(frameColour(view, frame));
    writer.write(image);
  }
}

}  // namespace testing
}  // namespace imagesource
