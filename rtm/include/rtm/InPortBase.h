// The untyped part of a data in port: one InPortCdr object per connection receives the
// CDR-marshalled values the out port pushes.
#ifndef RTM_INPORTBASE_H
#define RTM_INPORTBASE_H

#include <map>
#include <memory>
#include <string>

#include <rtm/ConnectorListener.h>
#include <rtm/PortBase.h>

namespace RTC {
// The connector listeners of the port are added and removed through the
// ConnectorListeners base (addConnectorDataListener, addConnectorListener, ...).
class InPortBase : public PortBase, public ConnectorListeners {
 public:
  static const int kDefaultBufferLength = 64;

  InPortBase(const char* name, const char* data_type);
  virtual ~InPortBase();

  virtual bool isNew() = 0;
  virtual bool isEmpty() = 0;

  // Stores one value received through the connector info; answers PORT_OK, BUFFER_FULL
  // when it had to drop the oldest value to make room, PORT_ERROR when the bytes do not
  // decode.
  virtual OpenRTM::PortStatus store(cdrMemoryStream& in, const ConnectorInfo& info) = 0;
  // Drops every value waiting to be read; returns how many there were.
  virtual size_t clearBuffer() = 0;

  // Values wait in the port's buffer across connections and activations. A connection
  // whose properties carry kFlushRequestKey "YES" empties it when it is made and answers
  // the number dropped under kFlushedCountKey (operator tools use this to start clean).
  static const char* const kFlushRequestKey;
  static const char* const kFlushedCountKey;

  void deactivateInterfaces();

 protected:
  ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  void unsubscribeInterfaces(const ConnectorProfile& connector_profile);
  void prepareConnection(ConnectorProfile& connector_profile);
  // ON_BUFFER_EMPTY for a read of the empty buffer, with the first connection's info.
  void notifyBufferEmpty();

 private:
  class Provider;
  void deactivateProvider(Provider* provider);

  std::mutex m_providerMutex;
  std::map<std::string, Provider*> m_providers;
};
}  // namespace RTC

#endif
