// Tells a port's connection names of each connection made to or removed from the port. A
// connection counts by its name and its connector id together: the system profile makes
// its connections again under both, while the operator tools' passing connections share a
// name but take a new id each time.
#pragma once

#include <string>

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
    const std::string key = info.name + '\n' + info.id;
    if (m_made) {
      m_names.made(key);
    } else {
      m_names.removed(key);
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
