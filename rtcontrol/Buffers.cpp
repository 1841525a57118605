/*
 * Empties in ports by making a short-lived connection to each one with a flush request among its
 * properties, then reading the number of dropped values from the profile that connect hands back.
 * The target is either one port or a component whose ports are gone through in turn, and errors
 * thrown on the way come out as the failed Result.
 */
#include "Buffers.h"

#include <cstdlib>

#include "CorbaSupport.h"

namespace rtcontrol {

namespace {

// The keys of the bundled runtime's in ports (rtm/InPortBase.h).
const char* const kFlushRequestKey = "rtm.inport.flush";
const char* const kFlushedCountKey = "rtm.inport.flushed";

FlushedPort flush(const PortRef& port) {
  if (port.portType() != "DataInPort")
    throw Failure(port.text + " is " +
                  (port.portType().empty() ? "not a data port" : "a " + port.portType()) +
                  ": only in ports hold values");
  RTC::ConnectorProfile profile;
  profile.name = "rtctl.flush";
  profile.connector_id = "";
  profile.ports.length(1);
  // The sequence element takes over the reference it is given, so it gets a duplicate and
  // port.port keeps its own.
  profile.ports[0] = RTC::PortService::_duplicate(port.port);
  setProperty(profile.properties, "dataport.dataflow_type", "push");
  setProperty(profile.properties, "dataport.interface_type", "corba_cdr");
  setProperty(profile.properties, "dataport.subscription_type", "flush");
  setProperty(profile.properties, "dataport.serializer.cdr.endian", "little");
  if (!port.dataType().empty())
    setProperty(profile.properties, "dataport.data_type", port.dataType());
  setProperty(profile.properties, kFlushRequestKey, "YES");
  // connect takes the profile as an in-out argument: afterwards it carries the connector id needed
  // to disconnect and the properties set by the port.
  RTC::ReturnCode_t result = port.port->connect(profile);
  if (result != RTC::RTC_OK)
    throw Failure(port.text + " refused the connection that empties it: " + returnCodeName(result));
  // The connection has done its work once connect returns. The count below is read from the local
  // profile, so it is still there.
  port.port->disconnect(profile.connector_id);
  const std::string dropped = property(profile.properties, kFlushedCountKey);
  if (dropped.empty())
    throw Failure(port.text +
                  " cannot be emptied on request: its runtime keeps waiting values in the "
                  "buffers of the port's connections; restart the component to start clean");
  return FlushedPort{port.name(), std::atoi(dropped.c_str())};
}

}  // namespace

Result<std::vector<FlushedPort>> flushInPorts(Client& client, const std::string& target) {
  return capture(
      [&] {
        std::vector<FlushedPort> flushed;
        // "NAME:port"; a colon followed by a path belongs to a full name ("/host:2809/a/B0.rtc").
        const std::string::size_type colon = target.rfind(':');
        // "B0.rtc:in" has no slash after its last colon and names a port, while
        // "/host:2809/a/B0.rtc" has one and names a component.
        if (colon != std::string::npos && target.find('/', colon) == std::string::npos) {
          flushed.push_back(flush(take(client.findPort(target))));
          return flushed;
        }
        const ComponentRef owner = take(client.find(target));
        RTC::PortServiceList_var ports = owner.object->get_ports();
        for (CORBA::ULong i = 0; i < ports->length(); ++i) {
          RTC::PortProfile_var profile = ports[i]->get_port_profile();
          if (property(profile->properties, "port.port_type") != "DataInPort") continue;
          std::string name(profile->name);
          // The first port that fails ends the call. Ports before it have been emptied by then,
          // but their counts are not returned.
          flushed.push_back(flush(take(client.findPort(owner, name))));
        }
        if (flushed.empty()) throw Failure(target + " has no in port");
        return flushed;
      },
      target);
}

}  // namespace rtcontrol
