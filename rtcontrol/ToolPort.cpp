/*
 * Plays the tool's part in a data connection and queues what arrives over it. A connection comes
 * in as notify_connect and runs down the profile's port list as nested calls; once they return,
 * this port records the completed profile, and notify_disconnect follows the same list. Pushed
 * values reach InPortSink::put on an ORB thread and wait there for take. Each class guards its
 * changing state with its own mutex, and ToolPort never holds its mutex while calling the next
 * port.
 */
#include "ToolPort.h"

#include <chrono>

#include "CorbaSupport.h"

namespace rtcontrol {

// The bytes are copied because the ORB owns data and may free it once the request returns.
OpenRTM::PortStatus InPortSink::put(const OpenRTM::CdrData& data) {
  const uint8_t* begin = data.get_buffer();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.emplace_back(begin, begin + data.length());
  }
  // Notified after the lock is dropped, so the woken take need not wait for this thread to release
  // the mutex.
  arrived_.notify_all();
  return OpenRTM::PORT_OK;
}

bool InPortSink::take(Bytes& value, double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is also tested before waiting, so a queued value comes back at once even with a
  // timeout of 0, and a spurious wakeup does not end the wait. On a timeout, value is left as it
  // was.
  if (!arrived_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                         [this] { return !values_.empty(); }))
    return false;
  value = std::move(values_.front());
  values_.pop_front();
  return true;
}

ToolPort::ToolPort(CORBA::ORB_ptr orb, const std::string& portType, const std::string& dataType,
                   CORBA::Object_ptr inPort)
    : orb_(CORBA::ORB::_duplicate(orb)),
      portType_(portType),
      dataType_(dataType),
      inPort_(CORBA::Object::_duplicate(inPort)) {}

// Returns a copy, so the caller can read it while ORB threads replace the original. It stays
// available after a disconnect, which only sets a flag.
RTC::ConnectorProfile ToolPort::connectedProfile() {
  std::lock_guard<std::mutex> lock(mutex_);
  return profile_;
}

bool ToolPort::disconnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnected_;
}

RTC::PortProfile* ToolPort::get_port_profile() {
  RTC::PortProfile_var profile = new RTC::PortProfile;
  profile->name = portType_ == "DataInPort" ? "rtctl.in" : "rtctl.out";
  profile->port_ref = RTC::PortService::_duplicate(self_);
  profile->owner = RTC::RTObject::_nil();
  setProperty(profile->properties, "port.port_type", portType_);
  setProperty(profile->properties, "dataport.data_type", dataType_);
  setProperty(profile->properties, "dataport.dataflow_type", "push");
  setProperty(profile->properties, "dataport.interface_type", "corba_cdr");
  std::lock_guard<std::mutex> lock(mutex_);
  if (connected_ && !disconnected_) {
    profile->connector_profiles.length(1);
    profile->connector_profiles[0] = profile_;
  }
  return profile._retn();
}

RTC::ConnectorProfileList* ToolPort::get_connector_profiles() {
  RTC::ConnectorProfileList_var list = new RTC::ConnectorProfileList;
  std::lock_guard<std::mutex> lock(mutex_);
  if (connected_ && !disconnected_) {
    list->length(1);
    list[0] = profile_;
  }
  return list._retn();
}

RTC::ConnectorProfile* ToolPort::get_connector_profile(const char* connector_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connected_ && std::string(profile_.connector_id) == connector_id)
    return new RTC::ConnectorProfile(profile_);
  // An unknown id gets an empty profile, since a CORBA operation may not return a null struct
  // pointer.
  return new RTC::ConnectorProfile;
}

// rtctl's ports join connections that rtctl starts at the component's port; they start none.
RTC::ReturnCode_t ToolPort::connect(RTC::ConnectorProfile&) { throw CORBA::NO_IMPLEMENT(); }
RTC::ReturnCode_t ToolPort::disconnect(const char*) { throw CORBA::NO_IMPLEMENT(); }
RTC::ReturnCode_t ToolPort::disconnect_all() { throw CORBA::NO_IMPLEMENT(); }

// Ports {A, self, B} give B; {A, self} give nil, which ends the chain. The result is a duplicate,
// so callers hold it in a _var to release it.
RTC::PortService_ptr ToolPort::nextPort(const RTC::ConnectorProfile& profile) {
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i)
    if (profile.ports[i]->_is_equivalent(self_))
      return i + 1 < profile.ports.length() ? RTC::PortService::_duplicate(profile.ports[i + 1])
                                            : RTC::PortService::_nil();
  return RTC::PortService::_nil();
}

RTC::ReturnCode_t ToolPort::notify_connect(RTC::ConnectorProfile& connector_profile) {
  // Added before the profile is passed on, so that the ports after this one already see the
  // reference.
  if (!CORBA::is_nil(inPort_)) {
    CORBA::String_var ior = orb_->object_to_string(inPort_);
    setProperty(connector_profile.properties, "dataport.corba_cdr.inport_ior", ior.in());
    CORBA::ULong n = connector_profile.properties.length();
    connector_profile.properties.length(n + 1);
    connector_profile.properties[n].name = "dataport.corba_cdr.inport_ref";
    connector_profile.properties[n].value <<= inPort_.in();
  }
  RTC::ReturnCode_t result = RTC::RTC_OK;
  RTC::PortService_var next = nextPort(connector_profile);
  // The profile is an in-out argument, so what later ports add is in it when this returns. An
  // exception here leaves the recorded state untouched.
  if (!CORBA::is_nil(next)) result = next->notify_connect(connector_profile);
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = connector_profile;
  connected_ = true;
  disconnected_ = false;
  return result;
}

RTC::ReturnCode_t ToolPort::notify_disconnect(const char* connector_id) {
  RTC::ConnectorProfile profile;
  {
    // The profile is copied so that the mutex is free during the remote call below; a peer
    // querying this port meanwhile would otherwise block.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || std::string(profile_.connector_id) != connector_id)
      return RTC::BAD_PARAMETER;
    profile = profile_;
    disconnected_ = true;
  }
  RTC::PortService_var next = nextPort(profile);
  if (!CORBA::is_nil(next)) {
    try {
      next->notify_disconnect(connector_id);
    } catch (const CORBA::Exception&) {
      // The next port is gone already; this side is disconnected either way.
    }
  }
  return RTC::RTC_OK;
}

}  // namespace rtcontrol
