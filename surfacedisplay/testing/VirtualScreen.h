// A private X server for window tests: Xvfb on a display number of its own, with
// screenshots and synthetic mouse input through the usual X tools.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace sdtest {

// Runs a program to its end with DISPLAY set to display; returns its exit status, or -1
// when it could not be run. Its output is discarded.
int runTool(const std::vector<std::string>& args, const std::string& display);

class VirtualScreen {
 public:
  // Starts Xvfb, which picks a free display number itself; it listens on no TCP port.
  explicit VirtualScreen(int width = 1600, int height = 1000);
  ~VirtualScreen();  // stops the server by its pid
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"

  // The whole screen in blue-green-red order; empty when it could not be taken.
  cv::Mat capture() const;
  // Asks the top-level window of that title to close, as a window manager's close button
  // does; false when no such window is found.
  bool requestClose(const std::string& title) const;
  // Runs xdotool on this screen, for example {"mousemove", "10", "10"}.
  bool xdotool(const std::vector<std::string>& args) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Keeps a screenshot under the build's artefact directory (dir/name.png).
void keepScreenshot(const cv::Mat& image, const std::string& dir, const std::string& name);

}  // namespace sdtest
