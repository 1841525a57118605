// A read set made into what the chain takes: three views of at most 640 x 480 in 8-bit
// BGR, the centre view's capture time and the skew between the views. No middleware here.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "common/Contracts.h"
#include "imagesource/SetReader.h"

namespace imagesource {

// The largest image the chain's first component takes.
const cv::Size kLargestView(contracts::kCameraWidth, contracts::kCameraHeight);

struct ImageSet {
  std::array<cv::Mat, kViews> views;    // index 1 the centre view
  CaptureClock::time_point captureTime;  // of the centre view
  double skewSeconds = 0;                // latest minus earliest capture time of the views
};

// The size sent for views of this size: the same when it fits into 640 x 480, else scaled
// down, keeping the aspect ratio, until it fits.
cv::Size sentSize(const cv::Size& view);

// Brings the three views to sentSize (area averaging, which keeps fine texture from
// aliasing) and takes the times. The frames of raw may be moved from.
void assembleSet(RawSet& raw, ImageSet& set);

}  // namespace imagesource
