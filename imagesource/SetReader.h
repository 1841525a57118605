// The source opener and the readers of three-view sets: cameras, video files and
// GStreamer pipelines through OpenCV's videoio, folders and list files of images through
// OpenCV's image reading. No middleware here.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imagesource/SourceSettings.h"

namespace imagesource {

using CaptureClock = std::chrono::system_clock;

const int kViews = 3;
const int kCentreView = 1;

// One set as read: the three frames in the source's size, 8-bit BGR, and when each was
// taken from its source.
struct RawSet {
  std::array<cv::Mat, kViews> views;
  std::array<CaptureClock::time_point, kViews> captureTimes;
};

enum class ReadStatus {
  kSet,      // a set was read
  kCorrupt,  // a frame of this set did not decode or had another size; the set is skipped
  kEnd,      // the source has no more frames
  kFailed,   // the source stopped working (failure())
};

class SetReader {
 public:
  virtual ~SetReader() = default;

  // Reads the next set. After kCorrupt the next call goes on with the set after it.
  virtual ReadStatus read(RawSet& set) = 0;
  // Goes back to the start frame, for looping. False with error() set when the source
  // cannot be read again.
  virtual bool restart() = 0;

  // The size of every view; empty until known (the first set of some sources tells it).
  cv::Size viewSize() const { return m_viewSize; }
  // Frames a second the source reports; 0 when it reports none.
  double rate() const { return m_rate; }
  // What is read, for the line written on activation.
  const std::string& description() const { return m_description; }
  // Why the last open, restart or read failed.
  const std::string& error() const { return m_error; }
  // The frames of the last kCorrupt read that did not decode or had another size, one
  // line each.
  const std::string& corruption() const { return m_corruption; }
  int corruptFramesOfLastRead() const { return m_corruptFrames; }

 protected:
  // The three frames as read (some may be empty: they did not decode): checks that they
  // decoded, are of one size and, once the size is known, of that size.
  ReadStatus acceptFrames(RawSet& set, const std::array<std::string, kViews>& names);

  cv::Size m_viewSize;
  double m_rate = 0;
  std::string m_description;
  std::string m_error;
  std::string m_corruption;
  int m_corruptFrames = 0;
};

// Opens the source the settings name and skips to the start frame. Null when it cannot be
// opened, with error set to one line that says what is wrong and where.
std::unique_ptr<SetReader> openSetReader(const SourceSettings& settings, std::string& error);

// The camera devices there are, /dev/video0 ... in number order.
std::vector<std::string> cameraDevices();

}  // namespace imagesource
