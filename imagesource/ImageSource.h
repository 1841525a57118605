// ImageSource: reads three-view image sets from cameras, video files, image folders, a
// list file or GStreamer pipelines and sends them, newest first, on its out port, which
// connects to one of CaptureDirector's image ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The middleware's types, manager, component base and ports.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataOutPort.h>

#include "imagesource/SetGrabber.h"
#include "imagesource/SetMailbox.h"

class ImageSource : public RTC::DataFlowComponentBase {
 public:
  explicit ImageSource(RTC::Manager* manager);
  ~ImageSource() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  bool openSource();
  void sendSet(const imagesource::ImageSet& set);
  void writeStatus();
  void stopReading();

  RTC::MultiCameraImages m_ImgOut;
  RTC::OutPort<RTC::MultiCameraImages> m_ImgOutOut;

  std::string m_source_kind;
  std::string m_locations;
  int m_device_width;
  int m_device_height;
  double m_device_rate;
  double m_frame_rate;
  std::string m_loop;
  int m_start_frame;
  std::string m_drop_policy;

  imagesource::SetMailbox m_mailbox;
  std::unique_ptr<imagesource::SetGrabber> m_grabber;
  uint64_t m_sent;
  uint64_t m_notTaken;       // sets the out port's write did not deliver
  bool m_toldNotConnected;   // the line is written once until a write succeeds again
  bool m_toldEnd;
  std::string m_lastStatus;  // the status line written last
  std::chrono::steady_clock::time_point m_nextStatus;
};

extern "C" {
void ImageSourceInit(RTC::Manager* manager);
}
