/*
 * Provides an RTC component with one in port and one out port for image sets. TransportPeerInit
 * gives the manager a factory built from the profile table, which has to happen before a
 * TransportPeer can be created by name. The ports are added on initialization, and each execution
 * cycle then empties the in port; sending is left to whoever calls send().
 */
#include "TransportPeer.h"

#include <coil/Properties.h>

// clang-format off
static const char* transportpeer_spec[] = {
    "implementation_id", "TransportPeer",
    "type_name",         "TransportPeer",
    "description",       "One end of the image transport benchmark",
    "version",           "1.0.0",
    "vendor",            "KJV",
    "category",          "Benchmark",
    "activity_type",     "PERIODIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "1",
    "language",          "C++",
    "lang_type",         "compile",
    ""};
// clang-format on

TransportPeer::TransportPeer(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_imagesIn("images_in", m_received),
      m_imagesOut("images_out", m_sent) {}

RTC::ReturnCode_t TransportPeer::onInitialize() {
  addInPort("images_in", m_imagesIn);
  addOutPort("images_out", m_imagesOut);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t TransportPeer::onExecute(RTC::UniqueId /*ec_id*/) {
  while (m_imagesIn.isNew()) m_imagesIn.read();
  return RTC::RTC_OK;
}

extern "C" void TransportPeerInit(RTC::Manager* manager) {
  coil::Properties profile(transportpeer_spec);
  manager->registerFactory(profile, RTC::Create<TransportPeer>, RTC::Delete<TransportPeer>);
}
