// Reading what a screenshot of the viewer's window shows.
#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "testing/VirtualScreen.h"

namespace sdtest {

// Where the viewer's window lies on the virtual screen (no window manager moves it).
const cv::Rect kViewerWindow(100, 100, 1280, 720);

// Share of the pixels of an area within `tolerance` of a colour (blue-green-red).
double colourShare(const cv::Mat& area, const cv::Vec3b& colour, int tolerance = 40);

// Share of the pixels that differ clearly between two images of one size.
double changedShare(const cv::Mat& a, const cv::Mat& b);

// Width in pixels of the run of non-background pixels along the middle row.
int surfaceWidth(const cv::Mat& window, const cv::Vec3b& background);

// Takes screenshots of the viewer's window until `seen` holds for one (at most about
// twenty seconds); returns the last one.
cv::Mat waitForWindow(const VirtualScreen& screen, const std::function<bool(const cv::Mat&)>& seen);

}  // namespace sdtest
