// A stand-in for the cameras in the live benchmark: plays a three-view video (the left,
// centre and right views side by side in each frame, as scenegen --video writes it) in a
// loop and sends each frame as a set of three images stamped with the time it was sent.
#pragma once

#include <string>

#include <opencv2/videoio.hpp>

#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataOutPort.h>

class VideoFeeder : public RTC::DataFlowComponentBase {
 public:
  explicit VideoFeeder(RTC::Manager* manager);

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 private:
  bool nextFrame(cv::Mat& frame);

  RTC::MultiCameraImages m_set;
  RTC::OutPort<RTC::MultiCameraImages> m_setOut;
  std::string m_video;  // the video file
  double m_rate;        // sets a second
  cv::VideoCapture m_capture;
  unsigned long m_sent;
};

extern "C" void VideoFeederInit(RTC::Manager* manager);
