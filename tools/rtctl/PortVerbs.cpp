// Verbs on connections between two components' ports: con, discon.
#include "DataCodec.h"
#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

namespace {

struct ResolvedPort {
  std::string text;  // as the operator wrote it
  RTC::PortService_var port;
  RTC::PortProfile_var profile;
  std::string type() const { return property(profile->properties, "port.port_type"); }
  std::string dataType() const { return property(profile->properties, "dataport.data_type"); }
};

ResolvedPort resolve(Session& session, const std::string& text) {
  ResolvedPort resolved;
  resolved.text = text;
  resolved.port = session.port(parsePortAddress(text), resolved.profile);
  return resolved;
}

bool isDataPort(const std::string& type) { return type == "DataInPort" || type == "DataOutPort"; }

// Refuses pairs that cannot work before asking the components.
void checkPair(const ResolvedPort& a, const ResolvedPort& b) {
  std::string typeA = a.type(), typeB = b.type();
  if (isDataPort(typeA) != isDataPort(typeB))
    throw ToolError("con: " + a.text + " is a " + typeA + " and " + b.text + " a " + typeB +
                    "; they cannot be connected");
  if (!isDataPort(typeA)) return;
  if (typeA == typeB)
    throw ToolError("con: " + a.text + " and " + b.text + " are both " + typeA + "s");
  if (!a.dataType().empty() && !b.dataType().empty() && !sameDataType(a.dataType(), b.dataType()))
    throw ToolError("con: data types differ: " + a.text + " carries " + a.dataType() + ", " + b.text +
                    " carries " + b.dataType());
}

}  // namespace

int runCon(Session& session, const Invocation& invocation) {
  ResolvedPort a = resolve(session, invocation.operands[0]);
  ResolvedPort b = resolve(session, invocation.operands[1]);
  checkPair(a, b);

  RTC::ConnectorProfile profile;
  profile.name = (std::string(a.profile->name) + "_" + static_cast<const char*>(b.profile->name)).c_str();
  profile.connector_id = "";
  profile.ports.length(2);
  profile.ports[0] = RTC::PortService::_duplicate(a.port);
  profile.ports[1] = RTC::PortService::_duplicate(b.port);
  if (isDataPort(a.type())) {
    setProperty(profile.properties, "dataport.dataflow_type", "push");
    setProperty(profile.properties, "dataport.interface_type", "corba_cdr");
    setProperty(profile.properties, "dataport.subscription_type", "flush");
    setProperty(profile.properties, "dataport.serializer.cdr.endian", "little");
    if (!a.dataType().empty()) setProperty(profile.properties, "dataport.data_type", a.dataType());
  }
  setPropertyOptions(invocation, profile.properties);
  RTC::ReturnCode_t result;
  try {
    result = a.port->connect(profile);
  } catch (const CORBA::Exception& error) {
    throw ToolError("con: " + describeCorbaFailure(error, a.text));
  }
  if (result != RTC::RTC_OK)
    throw ToolError("con: " + a.text + " refused the connection with " + b.text + ": " + returnCodeName(result));
  return 0;
}

int runDiscon(Session& session, const Invocation& invocation) {
  ResolvedPort a = resolve(session, invocation.operands[0]);
  try {
    if (invocation.operands.size() == 1) {
      RTC::ReturnCode_t result = a.port->disconnect_all();
      if (result != RTC::RTC_OK) throw ToolError("discon: " + a.text + ": " + returnCodeName(result));
      return 0;
    }
    ResolvedPort b = resolve(session, invocation.operands[1]);
    RTC::ConnectorProfileList_var connectors = a.port->get_connector_profiles();
    int removed = 0;
    for (CORBA::ULong i = 0; i < connectors->length(); ++i) {
      const auto& ports = connectors[i].ports;
      bool joinsB = false;
      for (CORBA::ULong k = 0; k < ports.length(); ++k) joinsB = joinsB || ports[k]->_is_equivalent(b.port);
      if (!joinsB) continue;
      RTC::ReturnCode_t result = a.port->disconnect(connectors[i].connector_id);
      if (result != RTC::RTC_OK) throw ToolError("discon: " + a.text + ": " + returnCodeName(result));
      ++removed;
    }
    if (removed == 0) throw ToolError("discon: " + a.text + " and " + b.text + " are not connected");
  } catch (const CORBA::Exception& error) {
    throw ToolError("discon: " + describeCorbaFailure(error, a.text));
  }
  return 0;
}

}  // namespace rtctl
