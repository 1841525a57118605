/*
 * Measures screenshots pixel by pixel against a colour, another image or a background, and polls
 * the virtual screen until a caller's test holds. The measuring functions read three-byte pixels
 * and can serve inside that test.
 */
#include "testing/ScreenChecks.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace sdtest {

namespace {

// Compares channel by channel in int, so byte differences cannot wrap. With tolerance 40, (30, 30,
// 220) matches (0, 0, 255), but (0, 50, 255) does not.
bool near(const cv::Vec3b& a, const cv::Vec3b& b, int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > tolerance) return false;
  }
  return true;
}

}  // namespace

double colourShare(const cv::Mat& area, const cv::Vec3b& colour, int tolerance) {
  if (area.empty()) return 0.0;
  int count = 0;
  for (int y = 0; y < area.rows; ++y) {
    for (int x = 0; x < area.cols; ++x) count += near(area.at<cv::Vec3b>(y, x), colour, tolerance);
  }
  return static_cast<double>(count) / area.total();
}

double changedShare(const cv::Mat& a, const cv::Mat& b) {
  // Images that cannot be compared count as wholly changed.
  if (a.empty() || a.size() != b.size()) return 1.0;
  int count = 0;
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.cols; ++x)
      count += !near(a.at<cv::Vec3b>(y, x), b.at<cv::Vec3b>(y, x), 40);
  }
  return static_cast<double>(count) / a.total();
}

// Measures from the first to the last foreground pixel, gaps included: hits at 100 and 300 give
// 201.
int surfaceWidth(const cv::Mat& window, const cv::Vec3b& background) {
  if (window.empty()) return 0;
  const int row = window.rows / 2;
  int first = -1;
  int last = -1;
  for (int x = 0; x < window.cols; ++x) {
    if (near(window.at<cv::Vec3b>(row, x), background, 40)) continue;
    if (first < 0) first = x;
    last = x;
  }
  return first < 0 ? 0 : last - first + 1;
}

cv::Mat waitForWindow(const VirtualScreen& screen,
                      const std::function<bool(const cv::Mat&)>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  cv::Mat window;
  do {
    const cv::Mat shot = screen.capture();
    // Rect::contains excludes the right and bottom edges, so the window's last pixel (1379, 819)
    // is tested.
    if (!shot.empty() &&
        cv::Rect(0, 0, shot.cols, shot.rows).contains(kViewerWindow.br() - cv::Point(1, 1))) {
      window = shot(kViewerWindow).clone();
      if (seen(window)) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  // After a timeout this is the last crop that `seen` rejected, or an empty image if no capture
  // covered the window.
  return window;
}

}  // namespace sdtest
