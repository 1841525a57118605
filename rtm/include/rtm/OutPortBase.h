// The untyped part of a data out port: its connections to in ports and their delivery
// ("flush" in the writer's thread, "new" and "periodic" by a publisher thread).
#ifndef RTM_OUTPORTBASE_H
#define RTM_OUTPORTBASE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rtm/ConnectorListener.h>
#include <rtm/PortBase.h>

namespace RTC {
// The connector listeners of the port are added and removed through the
// ConnectorListeners base (addConnectorDataListener, addConnectorListener, ...).
class OutPortBase : public PortBase, public ConnectorListeners {
 public:
  typedef std::function<void(cdrMemoryStream&)> Marshaller;

  OutPortBase(const char* name, const char* data_type);
  virtual ~OutPortBase();

  // Marshals once per byte order in use and pushes to every connection. True when at
  // least one connection took the value.
  bool deliver(const Marshaller& marshal);
  int connectionCount() const;

  void deactivateInterfaces();

 protected:
  ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  void unsubscribeInterfaces(const ConnectorProfile& connector_profile);
  void prepareConnection(ConnectorProfile& connector_profile);

 private:
  class Connection;
  void dropConnection(const std::shared_ptr<Connection>& connection);

  mutable std::mutex m_connectionMutex;
  std::vector<std::shared_ptr<Connection>> m_connections;
  CORBA::ULong m_sizeHint;  // bytes of the last value written
};
}  // namespace RTC

#endif
