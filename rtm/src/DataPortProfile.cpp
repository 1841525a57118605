/*
 * Writes the properties that data ports announce and decides whether a requested connection can be
 * served. checkDataConnection() compares the profile's interface, data flow and data type with
 * what the port offers, then picks the byte order. The first mismatch is logged and ends the
 * check.
 */
#include "DataPortProfile.h"

#include <coil/stringutil.h>
#include <rtm/NVUtil.h>

#include "Log.h"

namespace rtm {
const char* const kEndianKey = "dataport.serializer.cdr.endian";

namespace {
// "IDL:RTC/TimedString:1.0", "RTC::TimedString" and "TimedString" all name TimedString.
std::string bareTypeName(std::string name) {
  // "IDL:RTC/TimedString:1.0" loses its prefix, then ":1.0", and the part after the last "/"
  // remains. The version is cut only behind this prefix; in "RTC::TimedString" the last colon
  // belongs to the scope. Modules are dropped, so they play no part in the comparison.
  if (name.compare(0, 4, "IDL:") == 0) {
    name = name.substr(4);
    std::string::size_type version = name.rfind(':');
    if (version != std::string::npos) {
      name = name.substr(0, version);
    }
  }
  std::string::size_type last = name.find_last_of("/:");
  return last == std::string::npos ? name : name.substr(last + 1);
}

// Returns the code itself so that callers can log and leave in one statement.
RTC::ReturnCode_t refuse(const std::string& port_name, const std::string& reason) {
  logError("connection to " + port_name + " refused: " + reason);
  return RTC::BAD_PARAMETER;
}
}  // namespace

void setDataPortProperties(coil::Properties& props, const char* port_type, const char* data_type,
                           const char* subscription_types) {
  props.setProperty("port.port_type", port_type);
  props.setProperty("dataport.data_type", data_type);
  props.setProperty("dataport.dataflow_type", "push");
  props.setProperty("dataport.interface_type", "corba_cdr");
  props.setProperty("dataport.subscription_type", subscription_types);
}

RTC::ReturnCode_t checkDataConnection(const RTC::ConnectorProfile& profile,
                                      const std::string& port_name, const std::string& data_type,
                                      bool& little) {
  std::string value;
  // A missing key passes, as the profile then makes no demand; a key that is present with another
  // value refuses the connection.
  if (NVUtil::findString(profile.properties, "dataport.interface_type", value) &&
      coil::normalize(value) != "corba_cdr") {
    return refuse(port_name, "interface type \"" + value + "\" is not served");
  }
  if (NVUtil::findString(profile.properties, "dataport.dataflow_type", value) &&
      coil::normalize(value) != "push") {
    return refuse(port_name, "data flow type \"" + value + "\" is not served");
  }
  if (NVUtil::findString(profile.properties, "dataport.data_type", value) && !value.empty() &&
      bareTypeName(value) != bareTypeName(data_type)) {
    return refuse(port_name, "data type \"" + value + "\" does not match " + data_type);
  }
  // Set only after the type checks, so the caller must not use it when the result is not RTC_OK.
  little = true;
  if (NVUtil::findString(profile.properties, kEndianKey, value)) {
    coil::vstring orders = coil::split(value, ",");
    // Only the first entry counts: "little,big" gives little and "big,little" gives big. An absent
    // or empty value means little.
    std::string first = orders.empty() ? std::string() : coil::normalize(orders[0]);
    if (first == "big") {
      little = false;
    } else if (first != "little" && !first.empty()) {
      return refuse(port_name, "byte order \"" + value + "\" is not served");
    }
  }
  return RTC::RTC_OK;
}
}  // namespace rtm
