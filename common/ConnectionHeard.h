// Tells a port's connection names of each connection made to or removed from the port.
#pragma once

#include <rtm/ConnectorListener.h>
#include <rtm/PortBase.h>

#include "common/ConnectionNames.h"

namespace common {

class ConnectionHeard : public RTC::ConnectorListener {
 public:
  ConnectionHeard(ConnectionNames& names, bool made) : m_names(names), m_made(made) {}
  // The callback's form differs by series: the 1.2 series and later return a status.
#if RTM_MAJOR_VERSION > 1 || (RTM_MAJOR_VERSION == 1 && RTM_MINOR_VERSION >= 2)
  RTC::ConnectorListenerStatus::Enum operator()(RTC::ConnectorInfo& info) override {
    heard(info);
    return RTC::ConnectorListenerStatus::NO_CHANGE;
  }
#else
  void operator()(const RTC::ConnectorInfo& info) override { heard(info); }
#endif

 private:
  void heard(const RTC::ConnectorInfo& info) {
    if (m_made) {
      m_names.made(info.name);
    } else {
      m_names.removed(info.name);
    }
  }

  ConnectionNames& m_names;
  const bool m_made;
};

// Both listeners on a port (an in or an out port alike).
template <typename Port>
void listenToConnections(Port& port, ConnectionNames& names) {
  port.addConnectorListener(RTC::ConnectorListenerType::ON_CONNECT,
                            new ConnectionHeard(names, true));
  port.addConnectorListener(RTC::ConnectorListenerType::ON_DISCONNECT,
                            new ConnectionHeard(names, false));
}

}  // namespace common
