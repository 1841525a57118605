/*
 * Receives data for an in port through one CORBA servant per connection. publishInterfaces()
 * checks the profile, activates a Provider and puts its reference into the profile; the sender
 * then calls put(), which passes the data to the port's store(). m_providers maps connector ids to
 * servants under m_providerMutex, while deactivation and listener calls happen outside that lock.
 * unsubscribeInterfaces() ends one connection, deactivateInterfaces() all of them.
 */
#include <rtm/InPortBase.h>

#include <rtm/Manager.h>
#include <rtm/NVUtil.h>
#include <coil/stringutil.h>

#include "DataPortProfile.h"
#include "Log.h"
#include "Servants.h"

namespace RTC {
// The InPortCdr object of one connection; it knows the byte order the connection
// negotiated.
class InPortBase::Provider : public virtual POA_OpenRTM::InPortCdr {
 public:
  Provider(InPortBase& port, bool little, const ConnectorInfo& info)
      : info(info), m_port(port), m_little(little) {}

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) {
    // Rejected before a stream is built over a sequence without content.
    if (data.length() == 0) {
      return OpenRTM::PORT_ERROR;
    }
    // The stream reads directly from the received sequence, hence the const_cast; it is valid only
    // during this call, so store() must copy what it wants to keep.
    cdrMemoryStream in(const_cast<CORBA::Octet*>(data.get_buffer()), data.length());
    // Tells the stream the byte order of the data, so that it swaps values when the host's order
    // differs.
    in.setByteSwapFlag(m_little);
    return m_port.store(in, info);
  }

  const ConnectorInfo info;

 private:
  InPortBase& m_port;
  const bool m_little;
};

const char* const InPortBase::kFlushRequestKey = "rtm.inport.flush";
const char* const InPortBase::kFlushedCountKey = "rtm.inport.flushed";

InPortBase::InPortBase(const char* name, const char* data_type) : PortBase(name) {
  rtm::setDataPortProperties(properties(), "DataInPort", data_type, "Any");
}

InPortBase::~InPortBase() {}

void InPortBase::prepareConnection(ConnectorProfile& connector_profile) {
  // Offers both orders only if the profile names none. checkDataConnection() takes the first
  // entry, so this default gives little endian, while a "big" already present stands.
  NVUtil::setStringIfAbsent(connector_profile.properties, rtm::kEndianKey, "little,big");
}

ReturnCode_t InPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  bool little = true;
  ReturnCode_t check = rtm::checkDataConnection(
      connector_profile, getName(), properties().getProperty("dataport.data_type"), little);
  if (check != RTC_OK) {
    return check;
  }

  Provider* provider = new Provider(*this, little, connectorInfoOf(connector_profile));
  OpenRTM::InPortCdr_var ref;
  try {
    CORBA::Object_var obj = rtm::activateServant(m_poa, provider);
    ref = OpenRTM::InPortCdr::_narrow(obj);
  } catch (const CORBA::Exception& e) {
    rtm::logError(std::string("in port ") + getName() + ": cannot activate its receiver (" +
                  e._name() + ")");
    // Gives up the reference held since new; nothing was entered in m_providers yet, so no other
    // cleanup is needed.
    provider->_remove_ref();
    return RTC_ERROR;
  }
  // The POA holds the servant from now on and deletes it once deactivated.
  provider->_remove_ref();

  CORBA::String_var ior = Manager::instance().getORB()->object_to_string(ref);
  // The receiver is published twice, as a string and as an object reference in an Any, for senders
  // that read either form.
  NVUtil::setString(connector_profile.properties, "dataport.corba_cdr.inport_ior", ior.in());
  CORBA::Any refAny;
  refAny <<= ref.in();
  NVUtil::setAny(connector_profile.properties, "dataport.corba_cdr.inport_ref", refAny);

  Provider* replaced = 0;
  {
    std::lock_guard<std::mutex> lock(m_providerMutex);
    std::string id = static_cast<const char*>(connector_profile.connector_id);
    std::map<std::string, Provider*>::iterator it = m_providers.find(id);
    if (it != m_providers.end()) {
      // Publishing again under the same connector id replaces the servant. The old one is
      // deactivated after the lock is released, otherwise it would stay active with nothing left
      // to find it by.
      replaced = it->second;
    }
    m_providers[id] = provider;
  }
  if (replaced != 0) {
    deactivateProvider(replaced);
  }

  std::string flush;
  if (NVUtil::findString(connector_profile.properties, kFlushRequestKey, flush) &&
      coil::toBool(flush, "YES", "NO", false)) {
    // Empties the buffer on request and reports the result of clearBuffer() to the caller through
    // the profile.
    NVUtil::setString(connector_profile.properties, kFlushedCountKey, coil::otos(clearBuffer()));
  }
  return RTC_OK;
}

ReturnCode_t InPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  // Asked first because connectorInfoOf() converts every port reference to a string.
  if (listens(ON_CONNECT)) {
    notify(ON_CONNECT, connectorInfoOf(connector_profile));
  }
  return RTC_OK;
}

void InPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  Provider* provider = 0;
  {
    std::lock_guard<std::mutex> lock(m_providerMutex);
    std::map<std::string, Provider*>::iterator it =
        m_providers.find(static_cast<const char*>(connector_profile.connector_id));
    if (it == m_providers.end()) {
      return;
    }
    provider = it->second;
    // Lookup and removal happen under one lock, so of two concurrent calls for a connection only
    // one goes on to notify and deactivate.
    m_providers.erase(it);
  }
  if (listens(ON_DISCONNECT)) {
    // Must come before the deactivation: info lives in the servant, which may be deleted by it.
    notify(ON_DISCONNECT, provider->info);
  }
  deactivateProvider(provider);
}

void InPortBase::notifyBufferEmpty() {
  if (!listens(ON_BUFFER_EMPTY)) {
    return;
  }
  ConnectorInfo info;
  {
    std::lock_guard<std::mutex> lock(m_providerMutex);
    if (m_providers.empty()) {
      return;
    }
    // Copied under the lock, since the servant may vanish after it. The buffer is shared by the
    // connections, so the event names the one with the lowest connector id.
    info = m_providers.begin()->second->info;
  }
  notify(ON_BUFFER_EMPTY, info);
}

void InPortBase::deactivateProvider(Provider* provider) { rtm::deactivateServant(m_poa, provider); }

void InPortBase::deactivateInterfaces() {
  std::map<std::string, Provider*> providers;
  {
    std::lock_guard<std::mutex> lock(m_providerMutex);
    // Emptying the map in one step leaves later calls of unsubscribeInterfaces() nothing to
    // deactivate a second time. No ON_DISCONNECT is raised on this path.
    providers.swap(m_providers);
  }
  for (std::map<std::string, Provider*>::iterator it = providers.begin(); it != providers.end();
       ++it) {
    deactivateProvider(it->second);
  }
}
}  // namespace RTC
