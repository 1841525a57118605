/*
 * Connects and disconnects ports, in one program or several, by passing a call along the list of
 * ports in the connector profile. On a connect each port publishes its part, calls the next port
 * and, as the calls return, subscribes and stores the profile. On a disconnect each port forgets
 * the profile before it passes the call on. m_mutex guards the port's profile and is released
 * before other ports are called, because those calls can come back to this port.
 */
#include <rtm/PortBase.h>

#include <rtm/NVUtil.h>

#include "Log.h"
#include "Servants.h"
#include "Uuid.h"

namespace RTC {
namespace {
// A call to a port of another program that does not answer within this long counts as
// a port that cannot be reached, so that a frozen or vanished peer cannot hold a
// connect or a disconnect for ever. A program that exits waits less for each peer it
// tells that its connections end: a live peer answers at once, and a stalled one must
// not keep the program from exiting.
const CORBA::ULong kPeerCallTimeoutMs = 10000;
const CORBA::ULong kLeavingCallTimeoutMs = 2000;
}  // namespace

// Sets the deadline on the reference and returns the same one: nothing is duplicated, and the
// caller must not release the result.
PortService_ptr PortBase::peer(PortService_ptr port) const {
  if (!CORBA::is_nil(port)) {
    omniORB::setClientCallTimeout(port, m_leaving ? kLeavingCallTimeoutMs : kPeerCallTimeoutMs);
  }
  return port;
}

PortBase::PortBase(const char* name) : m_leaving(false), m_shortName(name == 0 ? "" : name) {
  m_profile.name = m_shortName.c_str();
  m_profile.owner = RTC::RTObject::_nil();
  m_profile.port_ref = RTC::PortService::_nil();
}

PortBase::~PortBase() {}

const char* PortBase::getName() const { return m_profile.name; }

void PortBase::setName(const char* name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_profile.name = name;
}

// The full name joins both parts: owner "Arm0" and port "out" give "Arm0.out".
void PortBase::setOwner(RTObject_ptr owner, const std::string& owner_name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownerName = owner_name;
  m_profile.owner = RTC::RTObject::_duplicate(owner);
  m_profile.name = (owner_name + "." + m_shortName).c_str();
}

PortService_ptr PortBase::getPortRef() { return RTC::PortService::_duplicate(m_objref); }

void PortBase::activatePort(PortableServer::POA_ptr poa) {
  m_poa = PortableServer::POA::_duplicate(poa);
  CORBA::Object_var obj = rtm::activateServant(m_poa, this);
  m_objref = RTC::PortService::_narrow(obj);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_profile.port_ref = RTC::PortService::_duplicate(m_objref);
}

void PortBase::deactivatePort() { rtm::deactivateServant(m_poa, this); }

void PortBase::addInterface(const char* instance_name, const char* type_name,
                            PortInterfacePolarity polarity) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CORBA::ULong n = m_profile.interfaces.length();
  m_profile.interfaces.length(n + 1);
  m_profile.interfaces[n].instance_name = instance_name;
  m_profile.interfaces[n].type_name = type_name;
  m_profile.interfaces[n].polarity = polarity;
}

PortProfile* PortBase::get_port_profile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The caller gets a copy of its own. The properties are filled in anew from m_properties, so
  // changes made there show up in the next profile.
  PortProfile_var profile = new PortProfile(m_profile);
  profile->properties.length(0);
  NVUtil::copyFromProperties(profile->properties, m_properties);
  return profile._retn();
}

ConnectorProfileList* PortBase::get_connector_profiles() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return new ConnectorProfileList(m_profile.connector_profiles);
}

ConnectorProfile* PortBase::get_connector_profile(const char* connector_id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int index = findIndex(connector_id == 0 ? "" : connector_id);
  if (index < 0) {
    // An unknown id gives an empty profile, because a CORBA operation must not return a null
    // pointer for a structure.
    return new ConnectorProfile();
  }
  return new ConnectorProfile(m_profile.connector_profiles[index]);
}

int PortBase::findIndex(const std::string& connector_id) const {
  for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
    if (connector_id == static_cast<const char*>(m_profile.connector_profiles[i].connector_id)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ReturnCode_t PortBase::connect(ConnectorProfile& connector_profile) {
  if (connector_profile.ports.length() == 0) {
    return BAD_PARAMETER;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string id = static_cast<const char*>(connector_profile.connector_id);
    if (id.empty()) {
      // An empty id is replaced in the caller's profile, so the caller learns it and the ports
      // that follow all store the same one.
      connector_profile.connector_id = rtm::makeUuid().c_str();
    } else if (findIndex(id) >= 0) {
      return PRECONDITION_NOT_MET;
    }
  }
  prepareConnection(connector_profile);

  ReturnCode_t result;
  try {
    // The chain starts at the first port of the list, which need not be this one; this port then
    // gets its own notify_connect through the chain.
    result = peer(connector_profile.ports[0])->notify_connect(connector_profile);
  } catch (const CORBA::SystemException& e) {
    rtm::logError(std::string("connect ") + getName() + ": the first port cannot be reached (" +
                  e._name() + ")");
    result = RTC_ERROR;
  }
  if (result != RTC_OK) {
    // Ports of the chain that had completed their part forget it again.
    for (CORBA::ULong i = 0; i < connector_profile.ports.length(); ++i) {
      // Each port is called on its own, since a chain may have broken halfway. A port that did not
      // store the profile answers BAD_PARAMETER, which is ignored here.
      try {
        peer(connector_profile.ports[i])->notify_disconnect(connector_profile.connector_id);
      } catch (const CORBA::SystemException&) {}
    }
  }
  return result;
}

// The order matters: what the later ports write into the profile is there when this port
// subscribes. For ports A and B it runs: A publishes, B publishes, B subscribes and stores, A
// subscribes and stores.
ReturnCode_t PortBase::notify_connect(ConnectorProfile& connector_profile) {
  ReturnCode_t result = publishInterfaces(connector_profile);
  if (result == RTC_OK) {
    result = connectNext(connector_profile);
  }
  if (result == RTC_OK) {
    result = subscribeInterfaces(connector_profile);
  }
  if (result != RTC_OK) {
    // Also reached when publishing failed, so unsubscribeInterfaces must cope with a connection
    // that was never set up.
    unsubscribeInterfaces(connector_profile);
    return result;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  int index = findIndex(static_cast<const char*>(connector_profile.connector_id));
  if (index < 0) {
    CORBA::ULong n = m_profile.connector_profiles.length();
    m_profile.connector_profiles.length(n + 1);
    m_profile.connector_profiles[n] = connector_profile;
  } else {
    // A profile with a known id replaces the stored one, so an id is kept only once.
    m_profile.connector_profiles[index] = connector_profile;
  }
  return RTC_OK;
}

// Compares references, not names. An entry whose comparison fails with a system exception is
// passed over; -1 means that this port is not in the list.
int PortBase::indexOfSelf(const PortServiceList& ports) const {
  for (CORBA::ULong i = 0; i < ports.length(); ++i) {
    try {
      if (ports[i]->_is_equivalent(m_objref)) {
        return static_cast<int>(i);
      }
    } catch (const CORBA::SystemException&) {}
  }
  return -1;
}

ReturnCode_t PortBase::connectNext(ConnectorProfile& connector_profile) {
  int self = indexOfSelf(connector_profile.ports);
  if (self < 0) {
    return BAD_PARAMETER;
  }
  CORBA::ULong next = static_cast<CORBA::ULong>(self) + 1;
  // The last port ends the chain with success, and the calls before it then return one after the
  // other.
  if (next >= connector_profile.ports.length()) {
    return RTC_OK;
  }
  try {
    return peer(connector_profile.ports[next])->notify_connect(connector_profile);
  } catch (const CORBA::SystemException& e) {
    rtm::logError(std::string("connect ") + getName() + ": the next port cannot be reached (" +
                  e._name() + ")");
    return RTC_ERROR;
  }
}

ReturnCode_t PortBase::disconnect(const char* connector_id) {
  ConnectorProfile profile;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    int index = findIndex(connector_id == 0 ? "" : connector_id);
    if (index < 0) {
      return BAD_PARAMETER;
    }
    // Copied, because the stored entry may be erased as soon as the lock is released.
    profile = m_profile.connector_profiles[index];
  }
  if (profile.ports.length() == 0) {
    return notify_disconnect(connector_id);
  }
  ReturnCode_t result = RTC_OK;
  try {
    // As a rule the chain comes through this port too. The direct call below then finds the id
    // already erased, and its BAD_PARAMETER is ignored.
    result = peer(profile.ports[0])->notify_disconnect(connector_id);
  } catch (const CORBA::SystemException&) {
    result = RTC_ERROR;
  }
  // Whatever the others answered, this port lets go of the connection.
  notify_disconnect(connector_id);
  return result;
}

ReturnCode_t PortBase::notify_disconnect(const char* connector_id) {
  ConnectorProfile profile;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    int index = findIndex(connector_id == 0 ? "" : connector_id);
    if (index < 0) {
      return BAD_PARAMETER;
    }
    profile = m_profile.connector_profiles[index];
    // Erased before anyone is called: if the call comes round to this port again, it finds nothing
    // and ends, so a disconnect cannot go in circles.
    eraseLocked(index);
  }
  unsubscribeInterfaces(profile);
  disconnectNext(profile);
  return RTC_OK;
}

void PortBase::disconnectNext(const ConnectorProfile& connector_profile) {
  int self = indexOfSelf(connector_profile.ports);
  // If this port is not in the list, self is -1 and next becomes 0; the test of self below keeps
  // the first port from being called by mistake.
  CORBA::ULong next = static_cast<CORBA::ULong>(self) + 1;
  if (self < 0 || next >= connector_profile.ports.length()) {
    return;
  }
  try {
    peer(connector_profile.ports[next])->notify_disconnect(connector_profile.connector_id);
  } catch (const CORBA::SystemException&) {}
}

// The ids are collected first, because each disconnect changes the list. A failure does not stop
// the rest, and the last failure is the one returned.
ReturnCode_t PortBase::disconnect_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
      ids.push_back(static_cast<const char*>(m_profile.connector_profiles[i].connector_id));
    }
  }
  ReturnCode_t result = RTC_OK;
  for (size_t i = 0; i < ids.size(); ++i) {
    ReturnCode_t one = disconnect(ids[i].c_str());
    if (one != RTC_OK) {
      result = one;
    }
  }
  return result;
}

void PortBase::leaveConnections() {
  // Set first, so that the calls made by disconnect_all() already have the shorter deadline. It is
  // not set back.
  m_leaving = true;
  disconnect_all();
}

// Forgets a connection whose peer is gone. This port's own interfaces are not unsubscribed here;
// the caller has to stop them itself.
void PortBase::abandonConnection(const std::string& connector_id) {
  ConnectorProfile profile;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    int index = findIndex(connector_id);
    if (index < 0) {
      return;
    }
    profile = m_profile.connector_profiles[index];
    eraseLocked(index);
  }
  // Each port is told on its own: the one that is gone would end a chain of calls. A port
  // that passes the call on to this one finds the connection already forgotten.
  const int self = indexOfSelf(profile.ports);
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    if (static_cast<int>(i) == self) {
      continue;
    }
    try {
      peer(profile.ports[i])->notify_disconnect(connector_id.c_str());
    } catch (const CORBA::SystemException&) {}
  }
}

// The caller holds m_mutex and passes a valid index. Later entries move down by one and keep their
// order: erasing index 1 of A, B, C leaves A, C.
void PortBase::eraseLocked(int index) {
  ConnectorProfileList& list = m_profile.connector_profiles;
  for (CORBA::ULong i = static_cast<CORBA::ULong>(index); i + 1 < list.length(); ++i) {
    list[i] = list[i + 1];
  }
  list.length(list.length() - 1);
}
}  // namespace RTC
