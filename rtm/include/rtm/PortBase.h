// A port of a component as tools see it (RTC::PortService), with the connection handshake
// shared by data ports and service ports: connect() hands the profile along the chain of
// notify_connect calls; each port publishes its interfaces, lets the next port do the same,
// then subscribes to what the others published.
#ifndef RTM_PORTBASE_H
#define RTM_PORTBASE_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <coil/Properties.h>
#include <rtm/RTC.h>

namespace RTC {
class PortBase : public virtual POA_RTC::PortService {
 public:
  explicit PortBase(const char* name = "");
  virtual ~PortBase();

  // RTC::PortService
  PortProfile* get_port_profile();
  ConnectorProfileList* get_connector_profiles();
  ConnectorProfile* get_connector_profile(const char* connector_id);
  ReturnCode_t connect(ConnectorProfile& connector_profile);
  ReturnCode_t disconnect(const char* connector_id);
  ReturnCode_t disconnect_all();
  ReturnCode_t notify_connect(ConnectorProfile& connector_profile);
  ReturnCode_t notify_disconnect(const char* connector_id);

  // Ends every connection when the program exits, waiting less for each peer.
  void leaveConnections();

  // The port's name as given by its owner: "<instance>.<port>" once owned.
  const char* getName() const;
  void setName(const char* name);
  // The name without the owner's prefix.
  const std::string& getShortName() const { return m_shortName; }
  const std::string& getOwnerName() const { return m_ownerName; }
  void setOwner(RTObject_ptr owner, const std::string& owner_name);
  PortService_ptr getPortRef();
  const PortProfile& getProfile() const { return m_profile; }

  // Registers the port object with the POA (done by the owner when the port is added).
  void activatePort(PortableServer::POA_ptr poa);
  void deactivatePort();
  // What a port registers besides itself (service objects, receivers, publishers).
  virtual void activateInterfaces() {}
  virtual void deactivateInterfaces() {}

  coil::Properties& properties() { return m_properties; }

 protected:
  // Called for the port on which a tool called connect, before the chain starts.
  virtual void prepareConnection(ConnectorProfile& /*connector_profile*/) {}
  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile) = 0;
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile) = 0;
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile) = 0;

  // Forgets a connection whose peer is gone and tells the other ports of the connection
  // that are still there, so that their profiles agree (the port's own interfaces were
  // already released).
  void abandonConnection(const std::string& connector_id);
  void addInterface(const char* instance_name, const char* type_name,
                    PortInterfacePolarity polarity);

  PortableServer::POA_var m_poa;

 private:
  // The port of another program, its calls given the deadline they need now.
  PortService_ptr peer(PortService_ptr port) const;
  ReturnCode_t connectNext(ConnectorProfile& connector_profile);
  void disconnectNext(const ConnectorProfile& connector_profile);
  int findIndex(const std::string& connector_id) const;
  // Where this port stands in a connector's list of ports, or -1.
  int indexOfSelf(const PortServiceList& ports) const;
  void eraseLocked(int index);

  std::atomic<bool> m_leaving;
  mutable std::mutex m_mutex;
  std::string m_shortName;
  std::string m_ownerName;
  PortProfile m_profile;
  coil::Properties m_properties;
  PortService_var m_objref;
};

typedef std::vector<PortBase*> PortBaseList;
}  // namespace RTC

#endif
