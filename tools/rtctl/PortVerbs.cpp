// Verbs on connections between two components' ports: con, discon.
#include "Connections.h"
#include "Verbs.h"

namespace rtctl {

namespace {

// Indexes both operands without a check, so it relies on the count of exactly two in conVerb's
// spec being enforced before the verb runs.
int runCon(Context& context) {
  const Invocation& invocation = context.invocation;
  rtcontrol::ConnectOptions options;
  options.properties = propertyOptions(invocation);
  options.force = invocation.has("--force");
  rtcontrol::Result<rtcontrol::Connection> connection = rtcontrol::connectPorts(
      context.client(), invocation.operands[0], invocation.operands[1], options);
  // The error is unpacked here rather than through must(), which would keep the exit code but lose
  // the "con: " prefix.
  if (!connection)
    throw ToolError("con: " + connection.error().message, connection.error().exitCode);
  return 0;
}

// A second operand without a colon is a connector id, not a port.
bool isConnectorId(const std::string& operand) { return operand.find(':') == std::string::npos; }

int runDiscon(Context& context) {
  const auto& operands = context.invocation.operands;
  if (operands.size() > 1 && isConnectorId(operands[1])) {
    rtcontrol::Status removed =
        rtcontrol::disconnectConnector(context.client(), operands[0], operands[1]);
    if (!removed) throw ToolError("discon: " + removed.error().message, removed.error().exitCode);
    return 0;
  }
  rtcontrol::Result<int> removed = rtcontrol::disconnectPorts(
      context.client(), operands[0], operands.size() > 1 ? operands[1] : "");
  if (!removed) throw ToolError("discon: " + removed.error().message, removed.error().exitCode);
  return 0;
}

}  // namespace

// The two numbers after the help text bound the operand count; runCon needs both to stay 2.
Verb conVerb() {
  return {{"con",
           "A:port B:port [--prop key=value]... [--force]",
           "connect two ports",
           "Connects port 'port' of component A with a port of component B. Data ports get\n"
           "push, corba_cdr, flush and little-endian CDR unless --prop says otherwise, e.g.\n"
           "--prop dataport.subscription_type=new; 'periodic' gets\n"
           "dataport.publisher.push_rate=100.0 unless given. Both data ports must carry the\n"
           "same type. Two ports already connected are refused (as components refuse a\n"
           "second connection) unless --force.",
           2,
           2,
           {{"--prop", Arity::One, "key=value added to the connector properties"},
            {"--force", Arity::Flag, "make a second connection between the same ports"}}},
          runCon};
}

Verb disconVerb() {
  return {{"discon",
           "A:port [B:port] | A[:port] CONNECTOR_ID",
           "disconnect two ports, every connection of one port, or one connection by its id",
           "Removes the connections between the two ports; with one port, all of its\n"
           "connections. With a connector id (as cat shows it: 'id ...') removes that one\n"
           "connection, from the port named or from whichever port of component A holds it.",
           1,
           2,
           {}},
          runDiscon};
}

}  // namespace rtctl
