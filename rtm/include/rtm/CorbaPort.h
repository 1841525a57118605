// A service port: provides servants to and consumes object references from the ports it is
// connected with.
#ifndef RTM_CORBAPORT_H
#define RTM_CORBAPORT_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/CorbaConsumer.h>
#include <rtm/PortBase.h>

namespace RTC {
class CorbaPort : public PortBase {
 public:
  explicit CorbaPort(const char* name);
  virtual ~CorbaPort();

  // The servant is activated when the port is added to its component.
  bool registerProvider(const char* instance_name, const char* type_name,
                        PortableServer::ServantBase& provider);
  bool registerConsumer(const char* instance_name, const char* type_name,
                        CorbaConsumerBase& consumer);

  // Activates the provided servants (when the port is added to its component).
  void activateInterfaces();
  void deactivateInterfaces();

 protected:
  ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  void unsubscribeInterfaces(const ConnectorProfile& connector_profile);

 private:
  struct Provider {
    std::string instanceName;
    std::string typeName;
    PortableServer::ServantBase* servant;
    std::string ior;  // empty while not active
  };
  struct Consumer {
    std::string instanceName;
    std::string typeName;
    CorbaConsumerBase* consumer;
  };
  std::vector<Provider> m_providers;
  std::vector<Consumer> m_consumers;
  // The consumers each connection has set.
  std::mutex m_subscribedMutex;
  std::map<std::string, std::vector<CorbaConsumerBase*>> m_subscribed;
};
}  // namespace RTC

#endif
