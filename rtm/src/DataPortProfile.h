// What data in and out ports check in a connector profile before they take a connection.
#ifndef RTM_SRC_DATAPORTPROFILE_H
#define RTM_SRC_DATAPORTPROFILE_H

#include <string>

#include <coil/Properties.h>
#include <rtm/RTC.h>

namespace rtm {
extern const char* const kEndianKey;

// The profile keys every data port announces.
void setDataPortProperties(coil::Properties& props, const char* port_type, const char* data_type,
                           const char* subscription_types);

// Checks interface and data-flow types, the data type and the byte order; little tells
// the negotiated byte order. Answers BAD_PARAMETER with a diagnostic when unserviceable.
RTC::ReturnCode_t checkDataConnection(const RTC::ConnectorProfile& profile,
                                      const std::string& port_name, const std::string& data_type,
                                      bool& little);
}  // namespace rtm

#endif
