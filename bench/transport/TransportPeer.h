// One end of the transport benchmark: takes image sets on its in port and drains them
// every cycle, and sends image sets on its out port when asked.
#pragma once

#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>

class TransportPeer : public RTC::DataFlowComponentBase {
 public:
  explicit TransportPeer(RTC::Manager* manager);

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Writes one set to every connected in port; false when none took it.
  bool send(RTC::MultiCameraImages& set) { return m_imagesOut.write(set); }

 private:
  RTC::MultiCameraImages m_received;
  RTC::InPort<RTC::MultiCameraImages> m_imagesIn;
  RTC::MultiCameraImages m_sent;
  RTC::OutPort<RTC::MultiCameraImages> m_imagesOut;
};

extern "C" void TransportPeerInit(RTC::Manager* manager);
