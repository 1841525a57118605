// CaptureDirector: takes three-camera image sets from the selected source, sends the two
// image pairs sharing the centre view to the matchers and waits, polling the surface
// builder's creation status, until the 3D image is made before it takes the next set.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

// The system's service comes first, then the middleware's types, manager, component base
// and ports.
#include "Creation3DResultStatus.hh"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>

#include "CaptureControl.h"
#include "common/LiveCycle.h"

class CaptureDirector : public RTC::DataFlowComponentBase, private capture::CaptureIO {
 public:
  explicit CaptureDirector(RTC::Manager* manager);
  ~CaptureDirector() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

  // Heard on an ORB thread for every connection made to or removed from an out port.
  void connectorMade(const std::string& name);
  void connectorRemoved(const std::string& name);

 private:
  // The ports and stored sets as the capture control sees them.
  bool readModeCommand(std::string& command) override;
  bool readStartCommand(std::string& command) override;
  bool hasNewSet(capture::ImageSource source) override;
  void readSet(capture::ImageSource source) override;
  bool storeReadSet(capture::ImageSource source, capture::SetSlot slot) override;
  bool sendPairs(capture::SetSlot slot) override;
  bool pollStatus(uint32_t& answer) override;
  void acknowledge() override;
  bool chainReplaced() override;

  void initialiseMembers();
  RTC::InPort<RTC::MultiCameraImages>& sourcePort(capture::ImageSource source);
  RTC::MultiCameraImages& sourceSet(capture::ImageSource source);
  RTC::MultiCameraImages& storedSet(capture::SetSlot slot);
  bool sendPair(const RTC::MultiCameraImages& set, CORBA::ULong sideImage,
                RTC::MultiCameraImages& pair, RTC::OutPort<RTC::MultiCameraImages>& port);

  RTC::MultiCameraImages m_ImgIn_Camera;
  RTC::InPort<RTC::MultiCameraImages> m_ImgIn_CameraIn;
  RTC::MultiCameraImages m_ImgIn_Capture;
  RTC::InPort<RTC::MultiCameraImages> m_ImgIn_CaptureIn;
  RTC::MultiCameraImages m_ImgIn_Cloud;
  RTC::InPort<RTC::MultiCameraImages> m_ImgIn_CloudIn;
  RTC::TimedString m_ModeIn_3DSystem;
  RTC::InPort<RTC::TimedString> m_ModeIn_3DSystemIn;
  RTC::TimedString m_StartIn_3DSystem;
  RTC::InPort<RTC::TimedString> m_StartIn_3DSystemIn;
  RTC::MultiCameraImages m_ImgOut_2dcdp1;
  RTC::OutPort<RTC::MultiCameraImages> m_ImgOut_2dcdp1Out;
  RTC::MultiCameraImages m_ImgOut_2dcdp2;
  RTC::OutPort<RTC::MultiCameraImages> m_ImgOut_2dcdp2Out;
  RTC::CorbaPort m_Control3DShapeServPort;
  RTC::CorbaConsumer<Creation3DObjResultStatusServ::Creation3DObjResultStatus>
      m_Creation3DObjResultStatus;

  float m_Cut_Size_Adj;
  std::string m_cycle;  // "fixed", or "live" to take every set at once (see CaptureControl)
  common::LiveRate m_liveRate;

  RTC::MultiCameraImages m_currentSet;
  RTC::MultiCameraImages m_captureBackup;
  RTC::MultiCameraImages m_cloudBackup;
  capture::CaptureControl m_control;

  // A restored matcher is connected again under the name of its connection in the system
  // profile, in place of or beside the connection to its dead predecessor; a restored
  // surface builder answers through another reference.
  std::mutex m_connectionsMutex;
  std::multiset<std::string> m_connectorNames;  // of the out ports' connections now
  std::set<std::string> m_namesWhenSent;        // those the last pairs went over
  std::set<std::string> m_removedSinceSent;     // of those, the ones removed since
  bool m_reconnectedSinceSent;
  CORBA::Object_var m_providerWhenSent;
};

extern "C" {
void CaptureDirectorInit(RTC::Manager* manager);
}
