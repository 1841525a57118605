// A test component: echoes every in port to the out port of the same type, offers and
// uses a small service, and reports configuration changes and lifecycle callbacks.
#ifndef RTM_TESTS_RTMPROBE_H
#define RTM_TESTS_RTMPROBE_H

#include <string>

// The test's service comes first, then the middleware's types, manager, component base
// and ports.
#include "ProbeService.hh"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>
#include <rtm/SdoConfiguration.h>

class EchoServant : public virtual POA_ProbeService::Echoer,
                    public virtual PortableServer::RefCountServantBase {
 public:
  EchoServant() : m_calls(0) {}
  char* echo(const char* text);
  CORBA::Long calls();

 private:
  CORBA::Long m_calls;
};

// The component's configuration, but for its parameter "pinned": a change of it is answered
// as taken and left out, as a component of another kind may do with a value it cannot hold.
class PinnedConfiguration : public SDOPackage::Configuration_impl {
 public:
  explicit PinnedConfiguration(RTC::ConfigAdmin& sets) : SDOPackage::Configuration_impl(sets) {}
  CORBA::Boolean set_configuration_set_values(const SDOPackage::ConfigurationSet& set);
};

class RtmProbe : public RTC::DataFlowComponentBase {
 public:
  explicit RtmProbe(RTC::Manager* manager);
  ~RtmProbe();

  RTC::ReturnCode_t onInitialize();
  RTC::ReturnCode_t onFinalize();
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id);
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id);
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id);
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id);
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id);
  SDOPackage::Configuration_ptr get_configuration();

 private:
  template <class T>
  void echo(RTC::InPort<T>& in, RTC::OutPort<T>& out, const std::string& summary);
  void reportConfiguration();
  // Sleeps transition_delay seconds in onActivated and onDeactivated: a component whose
  // transitions outlast the time a tool waits for them.
  void delayTransition();
  void callService(const std::string& text);

  RTC::TimedString m_string;
  RTC::InPort<RTC::TimedString> m_stringIn;
  RTC::OutPort<RTC::TimedString> m_stringOut;
  RTC::TimedStringSeq m_strings;
  RTC::InPort<RTC::TimedStringSeq> m_stringsIn;
  RTC::OutPort<RTC::TimedStringSeq> m_stringsOut;
  RTC::TimedShort m_short;
  RTC::InPort<RTC::TimedShort> m_shortIn;
  RTC::OutPort<RTC::TimedShort> m_shortOut;
  RTC::CameraImage m_image;
  RTC::InPort<RTC::CameraImage> m_imageIn;
  RTC::OutPort<RTC::CameraImage> m_imageOut;
  RTC::MultiCameraImages m_images;
  RTC::InPort<RTC::MultiCameraImages> m_imagesIn;
  RTC::OutPort<RTC::MultiCameraImages> m_imagesOut;

  RTC::CorbaPort m_servicePort;
  RTC::CorbaPort m_userPort;
  EchoServant m_echo;
  RTC::CorbaConsumer<ProbeService::Echoer> m_echoUser;

  std::string m_message;
  std::string m_reportedMessage;
  int m_failActivation;
  int m_hold;
  double m_switchRate;
  bool m_rateSwitched;
  double m_transitionDelay;
  // When set, every value read is followed by the number of connections of its in port.
  int m_reportConnections;
  std::string m_pinned;
  PinnedConfiguration m_pinnedConfiguration;
};

extern "C" void RtmProbeInit(RTC::Manager* manager);

#endif
