/*
 * Prints a one-line summary of what arrives on an in port and writes the value to the matching out
 * port. onExecute drives this, emptying the in ports in a fixed order and passing each value to
 * echo; text starting with "call:" also goes to the service connected to the consumer port. Bound
 * parameters control failed activation, delays, holding and rate changes, so a test can provoke
 * them through configuration alone. RtmProbeInit registers the factory, onInitialize sets up
 * ports, parameters and the configuration object, and onFinalize withdraws that object.
 */
#include "RtmProbe.h"

#include <chrono>
#include <thread>

#include "common/Console.h"

// clang-format off
static const char* rtmprobe_spec[] = {
  "implementation_id", "RtmProbe",
  "type_name", "RtmProbe",
  "description", "Test component of the runtime",
  "version", "1.0",
  "vendor", "KJV",
  "category", "Test",
  "activity_type", "PERIODIC",
  "kind", "DataFlowComponent",
  "max_instance", "1",
  "language", "C++",
  "lang_type", "compile",
  "conf.default.message", "hello",
  "conf.default.fail_activation", "0",
  "conf.default.hold", "0",
  "conf.default.switch_rate", "0",
  "conf.default.transition_delay", "0",
  "conf.default.report_connections", "0",
  "conf.default.pinned", "fixed",
  "conf.__widget__.message", "text",
  "",
};
// clang-format on

char* EchoServant::echo(const char* text) {
  ++m_calls;
  // The reply is a fresh CORBA string because the caller of a servant method takes ownership and
  // frees it; "hi" comes back as "echo hi".
  return CORBA::string_dup((std::string("echo ") + text).c_str());
}

CORBA::Long EchoServant::calls() { return m_calls; }

CORBA::Boolean PinnedConfiguration::set_configuration_set_values(
    const SDOPackage::ConfigurationSet& set) {
  // Starts from a full copy so that the set's id and description survive, then closes the gap:
  // message, pinned, hold becomes message, hold. Cutting the length to count, here 2, removes the
  // stale third entry.
  SDOPackage::ConfigurationSet kept(set);
  CORBA::ULong count = 0;
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i)
    if (std::string(set.configuration_data[i].name) != "pinned")
      kept.configuration_data[count++] = set.configuration_data[i];
  kept.configuration_data.length(count);
  return SDOPackage::Configuration_impl::set_configuration_set_values(kept);
}

// An in port and its out port share one variable, so read() leaves the value exactly where the
// next write() picks it up. The class declares each variable ahead of its ports, so it exists when
// they bind to it.
RtmProbe::RtmProbe(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_stringIn("StringIn", m_string),
      m_stringOut("StringOut", m_string),
      m_stringsIn("StringSeqIn", m_strings),
      m_stringsOut("StringSeqOut", m_strings),
      m_shortIn("ShortIn", m_short),
      m_shortOut("ShortOut", m_short),
      m_imageIn("ImageIn", m_image),
      m_imageOut("ImageOut", m_image),
      m_imagesIn("ImagesIn", m_images),
      m_imagesOut("ImagesOut", m_images),
      m_servicePort("EchoService"),
      m_userPort("EchoUser"),
      m_failActivation(0),
      m_hold(0),
      m_switchRate(0.0),
      m_rateSwitched(false),
      m_transitionDelay(0.0),
      m_reportConnections(0),
      m_pinnedConfiguration(m_configsets) {}

RtmProbe::~RtmProbe() {}

RTC::ReturnCode_t RtmProbe::onInitialize() {
  addInPort("StringIn", m_stringIn);
  addInPort("StringSeqIn", m_stringsIn);
  addInPort("ShortIn", m_shortIn);
  addInPort("ImageIn", m_imageIn);
  addInPort("ImagesIn", m_imagesIn);
  addOutPort("StringOut", m_stringOut);
  addOutPort("StringSeqOut", m_stringsOut);
  addOutPort("ShortOut", m_shortOut);
  addOutPort("ImageOut", m_imageOut);
  addOutPort("ImagesOut", m_imagesOut);
  m_servicePort.registerProvider("echo", "ProbeService::Echoer", m_echo);
  addPort(m_servicePort);
  m_userPort.registerConsumer("echo", "ProbeService::Echoer", m_echoUser);
  addPort(m_userPort);

  bindParameter("message", m_message, "hello");
  bindParameter("fail_activation", m_failActivation, "0");
  bindParameter("hold", m_hold, "0");
  bindParameter("switch_rate", m_switchRate, "0");
  bindParameter("transition_delay", m_transitionDelay, "0");
  bindParameter("report_connections", m_reportConnections, "0");
  bindParameter("pinned", m_pinned, "fixed");
  // get_configuration hands out this object's reference, so it is activated here, before the
  // component is put to use.
  m_pinnedConfiguration.activateObject(m_pPOA);
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t RtmProbe::onFinalize() {
  m_pinnedConfiguration.deactivateObject();
  common::writeLine("onFinalize execution");
  return RTC::RTC_OK;
}

SDOPackage::Configuration_ptr RtmProbe::get_configuration() {
  return m_pinnedConfiguration.getObjRef();
}

RTC::ReturnCode_t RtmProbe::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  reportConfiguration();
  delayTransition();
  // Rearms the rate change, which onExecute makes once per activation. A non-zero fail_activation
  // takes effect only after the report and the delay have run.
  m_rateSwitched = false;
  return m_failActivation != 0 ? RTC::RTC_ERROR : RTC::RTC_OK;
}

RTC::ReturnCode_t RtmProbe::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  delayTransition();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t RtmProbe::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t RtmProbe::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

void RtmProbe::delayTransition() {
  if (m_transitionDelay <= 0.0) {
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(m_transitionDelay));
  common::writeLine("transition done");
}

void RtmProbe::reportConfiguration() {
  // m_reportedMessage starts empty, so an empty message prints nothing at the first activation;
  // later a line appears only when the text differs from the last one printed.
  if (m_message == m_reportedMessage) {
    return;
  }
  m_reportedMessage = m_message;
  common::writeLine("message: " + m_message);
}

// Expects in to have been read already, since out sends the shared variable that summary
// describes. A failed write is printed and the value is not tried again.
template <class T>
void RtmProbe::echo(RTC::InPort<T>& in, RTC::OutPort<T>& out, const std::string& summary) {
  common::writeLine(std::string("received ") + in.getShortName() + ": " + summary);
  if (m_reportConnections != 0) {
    RTC::ConnectorProfileList_var connectors = in.get_connector_profiles();
    common::writeLine(common::format("%s connections: %u", in.getShortName().c_str(),
                                     static_cast<unsigned>(connectors->length())));
  }
  if (!out.write()) {
    common::writeLine(std::string("write failed: ") + out.getShortName());
  }
}

void RtmProbe::callService(const std::string& text) {
  if (CORBA::is_nil(m_echoUser._ptr())) {
    common::writeLine("service not connected");
    return;
  }
  // A CORBA failure of the remote call ends here as a line of output, so the cycle goes on and
  // onExecute still echoes the text.
  try {
    CORBA::String_var answer = m_echoUser->echo(text.c_str());
    common::writeLine(std::string("service answered: ") + answer.in());
  } catch (const CORBA::Exception& e) {
    common::writeLine(std::string("service failed: ") + e._name());
  }
}

RTC::ReturnCode_t RtmProbe::onExecute(RTC::UniqueId /*ec_id*/) {
  // Runs ahead of the hold check, so a changed message is reported even while the ports are held.
  reportConfiguration();
  if (m_switchRate > 0.0 && !m_rateSwitched) {
    // Set before the call, so the switch is tried once per activation whatever comes of it.
    m_rateSwitched = true;
    RTC::ExecutionContextList_var contexts = get_owned_contexts();
    contexts[0]->set_rate(m_switchRate);
    common::writeLine(common::format("rate set to %g", contexts[0]->get_rate()));
  }
  // Holding leaves arriving values unread in the in ports, which lets a test fill their buffers.
  if (m_hold != 0) {
    return RTC::RTC_OK;
  }

  while (m_stringIn.isNew()) {
    m_stringIn.read();
    std::string text(m_string.data);
    // compare clips its range to the text's length, so text shorter than five characters simply
    // does not match. "call:hi" sends "hi" to the service and is then echoed whole, prefix
    // included.
    if (text.compare(0, 5, "call:") == 0) {
      callService(text.substr(5));
    }
    echo(m_stringIn, m_stringOut, text);
  }
  while (m_stringsIn.isNew()) {
    m_stringsIn.read();
    std::string joined;
    for (CORBA::ULong i = 0; i < m_strings.data.length(); ++i) {
      joined += (i == 0 ? "" : ",") + std::string(m_strings.data[i]);
    }
    echo(m_stringsIn, m_stringsOut, joined);
  }
  while (m_shortIn.isNew()) {
    m_shortIn.read();
    echo(m_shortIn, m_shortOut, common::format("%d", static_cast<int>(m_short.data)));
  }
  while (m_imageIn.isNew()) {
    m_imageIn.read();
    echo(m_imageIn, m_imageOut,
         common::format("%ux%u bpp %u %u bytes", m_image.width, m_image.height, m_image.bpp,
                        m_image.pixels.length()));
  }
  while (m_imagesIn.isNew()) {
    m_imagesIn.read();
    echo(m_imagesIn, m_imagesOut, common::format("%u images", m_images.images.length()));
  }
  return RTC::RTC_OK;
}

extern "C" void RtmProbeInit(RTC::Manager* manager) {
  // The array is read as key and value pairs up to the empty string that ends it, so new pairs
  // belong before that entry.
  coil::Properties profile(rtmprobe_spec);
  manager->registerFactory(profile, RTC::Create<RtmProbe>, RTC::Delete<RtmProbe>);
}
