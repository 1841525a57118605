// Small three-view sources written for the tests: every frame one flat colour that tells
// its view and its frame number, so a read frame shows where it came from, also after
// lossy video coding.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace imagesource {
namespace testing {

// The colour of frame `frame` of view `view`.
cv::Scalar frameColour(int view, int frame);
// The view and frame a colour tells; false when it is none of frameColour's.
bool decodeColour(const cv::Vec3b& colour, int& view, int& frame);
// The frame number the centre pixel of an image tells, after checking its view (-1: not
// a frame of that view).
int frameOf(const cv::Mat& image, int view);

// Writes frames [0, count) of one view as <dir>/<prefix><n>.png (n counted from
// firstNumber, without leading zeros, so that "10" sorts after "9" only by number).
std::vector<std::string> writeImages(const std::string& dir, int view, int count,
                                     cv::Size size, int firstNumber = 0,
                                     const std::string& prefix = "frame");
// Writes frames [0, count) of one view as a Motion-JPEG AVI file.
void writeVideo(const std::string& path, int view, int count, cv::Size size, double rate);
// Writes frames [0, count) of the three views side by side (view 0 left) into one video.
void writeSideBySideVideo(const std::string& path, int count, cv::Size viewSize, double rate);

}  // namespace testing
}  // namespace imagesource
