/*
 * Joins ports, lists the connections between them and removes them, by pair or by connector id. To
 * connect, a pair is checked locally, looked up for an existing connection, given a connector
 * profile of defaults overlaid with the caller's properties, and handed to the first port, which
 * does the rest. Ports are matched by object reference and not by name. Overloads that take names
 * first resolve them through the Client. Failures thrown inside capture come back as error results
 * that carry the name of the port or target.
 */
#include "Connections.h"

#include "CorbaSupport.h"
#include "DataCodec.h"

namespace rtcontrol {

const char* const kDefaultPushRate = "100.0";

namespace {

// Both data directions count; a port of another type, such as "CorbaPort", is treated as a service
// port.
bool isDataPort(const std::string& type) { return type == "DataInPort" || type == "DataOutPort"; }

// Refuses pairs that cannot work before asking the components.
void checkPair(const PortRef& a, const PortRef& b) {
  // The tests run from general to special: same port, data port against service port, then
  // direction and data type, which have a meaning for data ports only. Two service ports therefore
  // pass after the second test.
  if (a.port->_is_equivalent(b.port)) throw Failure(a.text + " cannot be connected to itself");
  std::string typeA = a.portType(), typeB = b.portType();
  if (isDataPort(typeA) != isDataPort(typeB))
    throw Failure(a.text + " is a " + typeA + " and " + b.text + " a " + typeB +
                  "; they cannot be connected");
  if (!isDataPort(typeA)) return;
  if (typeA == typeB) throw Failure(a.text + " and " + b.text + " are both " + typeA + "s");
  // Types are compared only when both ports state one; an empty type leaves the decision to the
  // ports.
  if (!a.dataType().empty() && !b.dataType().empty() && !sameDataType(a.dataType(), b.dataType()))
    throw Failure("data types differ: " + a.text + " carries " + a.dataType() + ", " + b.text +
                  " carries " + b.dataType());
}

// True when port is among the connector's ports, at whichever position, so it does not matter
// which side started the connection.
bool joins(const RTC::ConnectorProfile& connector, RTC::PortService_ptr port) {
  for (CORBA::ULong k = 0; k < connector.ports.length(); ++k)
    if (connector.ports[k]->_is_equivalent(port)) return true;
  return false;
}

// Names come from the two ports already known, in the order the connector lists them, so b may
// come before a. A connector may join further ports; those show as "(another port)" and are not
// asked for their profiles.
Connection describe(const RTC::ConnectorProfile& connector, const PortRef& a, const PortRef& b) {
  Connection connection;
  connection.id = static_cast<const char*>(connector.connector_id);
  connection.name = static_cast<const char*>(connector.name);
  for (CORBA::ULong k = 0; k < connector.ports.length(); ++k)
    connection.ports.push_back(connector.ports[k]->_is_equivalent(a.port)   ? a.name()
                               : connector.ports[k]->_is_equivalent(b.port) ? b.name()
                                                                            : "(another port)");
  connection.properties = toNameValues(connector.properties);
  return connection;
}

}  // namespace

Result<std::vector<Connection>> connectionsBetween(const PortRef& a, const PortRef& b) {
  return capture(
      [&] {
        std::vector<Connection> found;
        // Only port a is asked, as a connector's profile lists the ports it joins.
        RTC::ConnectorProfileList_var connectors = a.port->get_connector_profiles();
        for (CORBA::ULong i = 0; i < connectors->length(); ++i)
          if (joins(connectors[i], b.port)) found.push_back(describe(connectors[i], a, b));
        return found;
      },
      a.text);
}

Result<Connection> connectPorts(Client&, const PortRef& a, const PortRef& b,
                                const ConnectOptions& options) {
  return capture(
      [&]() -> Connection {
        checkPair(a, b);
        // With force the lookup is skipped altogether, so a second connector between the same
        // ports is requested without a word about the first.
        if (!options.force) {
          std::vector<Connection> existing = take(connectionsBetween(a, b));
          if (!existing.empty())
            throw Failure(a.text + " and " + b.text + " are already connected (connector " +
                          existing[0].id + "); --force makes a second connection");
        }
        RTC::ConnectorProfile profile;
        // The joined name is a temporary, which is fine here: the CORBA string member copies a
        // const char* before the statement ends.
        profile.name = (options.name.empty() ? a.name() + "_" + b.name() : options.name).c_str();
        profile.connector_id = options.connectorId.c_str();
        profile.ports.length(2);
        // The profile releases its references when it is destroyed, so it needs its own; without
        // _duplicate the ones held by a and b would be released too early.
        profile.ports[0] = RTC::PortService::_duplicate(a.port);
        profile.ports[1] = RTC::PortService::_duplicate(b.port);
        // These are set first so that the caller's properties, applied next through setProperty,
        // replace them and do not add a second entry. Service ports get none of them.
        if (isDataPort(a.portType())) {
          setProperty(profile.properties, "dataport.dataflow_type", "push");
          setProperty(profile.properties, "dataport.interface_type", "corba_cdr");
          setProperty(profile.properties, "dataport.subscription_type", "flush");
          setProperty(profile.properties, "dataport.serializer.cdr.endian", "little");
          if (!a.dataType().empty())
            setProperty(profile.properties, "dataport.data_type", a.dataType());
        }
        for (const auto& entry : options.properties)
          setProperty(profile.properties, entry.name, entry.value);
        // Checked after the overlay, since only then is the final subscription type known. If the
        // caller gives "periodic" and no rate, "flush" has been replaced by now and the rate
        // becomes "100.0"; a rate the caller gave is kept.
        if (property(profile.properties, "dataport.subscription_type") == "periodic" &&
            property(profile.properties, "dataport.publisher.push_rate").empty())
          setProperty(profile.properties, "dataport.publisher.push_rate", kDefaultPushRate);
        // connect takes the profile as an in-out argument, so the description returned below is
        // built from what the port wrote back, such as the connector id.
        RTC::ReturnCode_t result = a.port->connect(profile);
        if (result != RTC::RTC_OK)
          throw Failure(a.text + " refused the connection with " + b.text + ": " +
                        returnCodeName(result));
        return describe(profile, a, b);
      },
      a.text);
}

Result<Connection> connectPorts(Client& client, const std::string& a, const std::string& b,
                                const ConnectOptions& options) {
  // The names are resolved one after the other, and the first that fails is returned as its own
  // error without a look at the second.
  Result<PortRef> portA = client.findPort(a);
  if (!portA) return portA.error();
  Result<PortRef> portB = client.findPort(b);
  if (!portB) return portB.error();
  return connectPorts(client, *portA, *portB, options);
}

Status disconnectById(const PortRef& port, const std::string& connectorId) {
  return capture(
      [&]() -> Done {
        RTC::ReturnCode_t result = port.port->disconnect(connectorId.c_str());
        if (result != RTC::RTC_OK) throw Failure(port.text + ": " + returnCodeName(result));
        return Done{};
      },
      port.text);
}

Status disconnectConnector(Client& client, const std::string& target,
                           const std::string& connectorId) {
  return capture(
      [&]() -> Done {
        std::vector<PortRef> ports;
        // Only whether the split succeeds matters here: it decides between a single port and all
        // ports of a component.
        if (parsePortAddress(target)) {
          ports.push_back(take(client.findPort(target)));
        } else {
          ComponentRef component = take(client.find(target));
          RTC::PortServiceList_var list = component.object->get_ports();
          for (CORBA::ULong i = 0; i < list->length(); ++i) {
            PortRef port;
            port.owner = component;
            // The list owns its references and ends with this block, so the PortRef takes one of
            // its own.
            port.port = RTC::PortService::_duplicate(list[i]);
            // Must be filled before the text below, because name() is taken from the profile.
            port.profile = list[i]->get_port_profile();
            port.text = component.binding.leaf() + ":" + port.name();
            ports.push_back(port);
          }
        }
        // Ports are asked in turn and the search stops at the first that holds the id, so one
        // disconnect is made even if two ports of the component share the connection.
        for (const PortRef& port : ports) {
          RTC::ConnectorProfileList_var connectors = port.port->get_connector_profiles();
          for (CORBA::ULong i = 0; i < connectors->length(); ++i)
            if (connectorId == static_cast<const char*>(connectors[i].connector_id))
              return take(disconnectById(port, connectorId));
        }
        throw Failure(target + " holds no connection with id " + connectorId);
      },
      target);
}

Result<int> disconnectPorts(Client& client, const std::string& a, const std::string& b) {
  Result<PortRef> portA = client.findPort(a);
  if (!portA) return portA.error();
  return capture(
      [&]() -> int {
        if (b.empty()) {
          // Read before disconnect_all, as the list is the only source of the count returned;
          // afterwards the connections would be gone.
          RTC::ConnectorProfileList_var connectors = portA->port->get_connector_profiles();
          RTC::ReturnCode_t result = portA->port->disconnect_all();
          if (result != RTC::RTC_OK) throw Failure(a + ": " + returnCodeName(result));
          return static_cast<int>(connectors->length());
        }
        PortRef portB = take(client.findPort(b));
        std::vector<Connection> between = take(connectionsBetween(*portA, portB));
        if (between.empty()) throw Failure(a + " and " + b + " are not connected");
        // Stops at the first refusal: connections removed before it stay removed, and the caller
        // gets the error in place of a count.
        for (const auto& connection : between) take(disconnectById(*portA, connection.id));
        return static_cast<int>(between.size());
      },
      a);
}

}  // namespace rtcontrol
