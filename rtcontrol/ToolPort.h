// The ports an operator tool hosts itself to take part in a connection: a PortService that joins
// the connect handshake like a component's port, and the InPortCdr that receives what an out port
// pushes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include <rtm/config_rtc.h>

#include "DataCodec.h"
#include "DataPort.hh"
#include "RTC.hh"
#if RTM_MAJOR_VERSION >= 2
#include "DataPort_OpenRTM.hh"  // where the 2.0 series declares the OpenRTM transport
#endif

namespace rtcontrol {

// Receives the values an out port puts, in arrival order.
class InPortSink : public POA_OpenRTM::InPortCdr {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override;
  // Waits up to timeoutSeconds for the next value; false when none came.
  bool take(Bytes& value, double timeoutSeconds);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Bytes> values_;
};

// A port of the tool's own. In notify_connect it publishes `published` (the in side adds the
// reference of its InPortCdr), passes the profile on to the next port of the list, and
// keeps what came back; notify_disconnect passes on and forgets.
class ToolPort : public POA_RTC::PortService {
 public:
  // portType is "DataInPort" or "DataOutPort"; inPort is the sink when portType is
  // "DataInPort", else nil.
  ToolPort(CORBA::ORB_ptr orb, const std::string& portType, const std::string& dataType,
           CORBA::Object_ptr inPort);

  // Must be set after activation, before the port takes part in a connection.
  void setReference(RTC::PortService_ptr self) { self_ = RTC::PortService::_duplicate(self); }

  // The profile as this port saw it at the end of notify_connect (empty until then).
  RTC::ConnectorProfile connectedProfile();
  // True once the peer disconnected (or was told to) after a connection was made.
  bool disconnected();

  RTC::PortProfile* get_port_profile() override;
  RTC::ConnectorProfileList* get_connector_profiles() override;
  RTC::ConnectorProfile* get_connector_profile(const char* connector_id) override;
  RTC::ReturnCode_t connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t disconnect(const char* connector_id) override;
  RTC::ReturnCode_t disconnect_all() override;
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t notify_disconnect(const char* connector_id) override;

 private:
  // The port after this one in the list, or nil when this one is last (or absent).
  RTC::PortService_ptr nextPort(const RTC::ConnectorProfile& profile);

  CORBA::ORB_var orb_;
  std::string portType_;
  std::string dataType_;
  CORBA::Object_var inPort_;
  RTC::PortService_var self_;
  std::mutex mutex_;
  bool connected_ = false;
  bool disconnected_ = false;
  RTC::ConnectorProfile profile_;
};

}  // namespace rtcontrol
