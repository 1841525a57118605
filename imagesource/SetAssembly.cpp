/*
 * Fits the views of a read set to the size limit and derives the set's time and skew.
 */
#include "imagesource/SetAssembly.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace imagesource {

cv::Size sentSize(const cv::Size& view) {
  if (view.width <= kLargestView.width && view.height <= kLargestView.height) return view;
  // The smaller factor satisfies both limits: 320 x 1000 gives 2 and 0.48, so 0.48 and 153 x 480.
  // The 1e-9 keeps a product just under a whole number from losing a pixel.
  const double scale = std::min(static_cast<double>(kLargestView.width) / view.width,
                                static_cast<double>(kLargestView.height) / view.height);
  // Rounded down, so that the scaled side that meets the limit never passes it.
  return cv::Size(std::max(1, static_cast<int>(std::floor(view.width * scale + 1e-9))),
                  std::max(1, static_cast<int>(std::floor(view.height * scale + 1e-9))));
}

void assembleSet(RawSet& raw, ImageSet& set) {
  for (int v = 0; v < kViews; ++v) {
    const cv::Size size = sentSize(raw.views[v].size());
    if (size == raw.views[v].size()) {
      // Hands the pixels over without copying them.
      set.views[v] = std::move(raw.views[v]);
    } else {
      cv::resize(raw.views[v], set.views[v], size, 0, 0, cv::INTER_AREA);
    }
  }
  set.captureTime = raw.captureTimes[kCentreView];
  // Skew spans all views: times of 2, 7 and 0 ms give 7 ms.
  const auto [earliest, latest] =
      std::minmax_element(raw.captureTimes.begin(), raw.captureTimes.end());
  set.skewSeconds = std::chrono::duration<double>(*latest - *earliest).count();
}

}  // namespace imagesource
