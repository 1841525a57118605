// Connecting and disconnecting the ports of components.
#pragma once

#include <string>
#include <vector>

#include "Client.h"
#include "Model.h"
#include "Result.h"

namespace rtcontrol {

struct ConnectOptions {
  // Connector properties by full key; they override the defaults below.
  std::vector<NameValue> properties;
  // Real components refuse a second connection between the same two ports; so does
  // connectPorts unless force is set.
  bool force = false;
  std::string name;         // empty: "<port a>_<port b>"
  std::string connectorId;  // empty: the port makes a fresh one
};

// The push rate (Hz) a periodic subscription gets when the properties name none.
extern const char* const kDefaultPushRate;

// Connects two ports, never a port to itself. Data ports must be an out and an in port of the same
// data type; they get push, corba_cdr, flush and little-endian CDR unless the properties say
// otherwise, and "periodic" gets dataport.publisher.push_rate kDefaultPushRate when absent. The
// result is the connection as the first port stored it (with what the ports added).
Result<Connection> connectPorts(Client& client, const PortRef& a, const PortRef& b,
                                const ConnectOptions& options = {});
Result<Connection> connectPorts(Client& client, const std::string& a, const std::string& b,
                                const ConnectOptions& options = {});

// The connections port a holds that also join port b.
Result<std::vector<Connection>> connectionsBetween(const PortRef& a, const PortRef& b);

// Removes the connections between two ports (b empty: every connection of a). The result
// is the number removed; two ports without a connection between them are an error.
Result<int> disconnectPorts(Client& client, const std::string& a, const std::string& b = "");
// Removes one connection of a port by its id.
Status disconnectById(const PortRef& port, const std::string& connectorId);
// Removes the connection with the id from the port (target "NAME:port") or from whichever
// port of the component holds it (target "NAME"). An id no port there holds is an error.
Status disconnectConnector(Client& client, const std::string& target,
                           const std::string& connectorId);

}  // namespace rtcontrol
