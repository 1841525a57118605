// Listeners a component adds to its data ports to hear of the values and connections of
// each connector, one event at a time:
//   in.addConnectorDataListener(RTC::ON_BUFFER_WRITE, new Received(...));  // autoclean
//   out.addConnectorListener(RTC::ON_CONNECT, new Connected(...));
// Listeners run in the thread that raised the event (a request thread of the ORB for
// what arrives, the writer's or publisher's thread for what is sent) and must return
// quickly. With autoclean the port deletes the listener when it is removed or the port
// goes.
//
// Events raised here. In port, for every value that arrives: ON_RECEIVED; when the buffer
// was full, ON_BUFFER_FULL, ON_RECEIVER_FULL and ON_BUFFER_OVERWRITE (the oldest value made
// room); then ON_BUFFER_WRITE. read() of an empty buffer: ON_BUFFER_EMPTY. Out port, for
// every connection a value goes to: ON_BUFFER_WRITE, ON_SEND, then by the answer
// ON_RECEIVED, ON_RECEIVER_FULL, ON_RECEIVER_TIMEOUT or ON_RECEIVER_ERROR. Both ports:
// ON_CONNECT and ON_DISCONNECT. ON_BUFFER_READ, ON_BUFFER_WRITE_TIMEOUT,
// ON_BUFFER_READ_TIMEOUT and the ON_SENDER_* events are never raised (reads and writes
// never block or time out), as an in port of the 1.1 series never raises ON_BUFFER_READ.
#ifndef RTM_CONNECTORLISTENER_H
#define RTM_CONNECTORLISTENER_H

#include <mutex>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <rtm/RTC.h>

namespace RTC {
// The connector an event happened on: its name, identifier, the ports it joins (as
// object reference strings) and its properties.
class ConnectorInfo {
 public:
  ConnectorInfo() {}
  ConnectorInfo(const char* name_, const char* id_, coil::vstring ports_,
                coil::Properties properties_)
      : name(name_), id(id_), ports(ports_), properties(properties_) {}

  std::string name;
  std::string id;
  coil::vstring ports;
  coil::Properties properties;
};

enum ConnectorDataListenerType {
  ON_BUFFER_WRITE = 0,
  ON_BUFFER_FULL,
  ON_BUFFER_WRITE_TIMEOUT,
  ON_BUFFER_OVERWRITE,
  ON_BUFFER_READ,
  ON_SEND,
  ON_RECEIVED,
  ON_RECEIVER_FULL,
  ON_RECEIVER_TIMEOUT,
  ON_RECEIVER_ERROR,
  CONNECTOR_DATA_LISTENER_NUM
};

enum ConnectorListenerType {
  ON_BUFFER_EMPTY = 0,
  ON_BUFFER_READ_TIMEOUT,
  ON_SENDER_EMPTY,
  ON_SENDER_TIMEOUT,
  ON_SENDER_ERROR,
  ON_CONNECT,
  ON_DISCONNECT,
  CONNECTOR_LISTENER_NUM
};

// Hears of a value; data holds it marshalled, from its start, in the byte order its
// unmarshal flags tell.
class ConnectorDataListener {
 public:
  virtual ~ConnectorDataListener() {}
  virtual void operator()(const ConnectorInfo& info, const cdrMemoryStream& data) = 0;
};

// Hears of a value as its type.
template <class DataType>
class ConnectorDataListenerT : public ConnectorDataListener {
 public:
  virtual ~ConnectorDataListenerT() {}

  virtual void operator()(const ConnectorInfo& info, const cdrMemoryStream& cdrdata) {
    cdrMemoryStream in(cdrdata.bufPtr(), cdrdata.bufSize());
    const bool swapped = cdrdata.unmarshal_byte_swap();
    in.setByteSwapFlag(swapped ? !omni::myByteOrder : omni::myByteOrder);
    DataType data;
    data <<= in;
    this->operator()(info, data);
  }

  virtual void operator()(const ConnectorInfo& info, const DataType& data) = 0;
};

// Hears of an event of the connector itself.
class ConnectorListener {
 public:
  virtual ~ConnectorListener() {}
  virtual void operator()(const ConnectorInfo& info) = 0;
};

// The listeners of one data port.
class ConnectorListeners {
 public:
  ConnectorListeners() {}
  ~ConnectorListeners();

  void addConnectorDataListener(ConnectorDataListenerType type, ConnectorDataListener* listener,
                                bool autoclean = true);
  void removeConnectorDataListener(ConnectorDataListenerType type, ConnectorDataListener* listener);
  void addConnectorListener(ConnectorListenerType type, ConnectorListener* listener,
                            bool autoclean = true);
  void removeConnectorListener(ConnectorListenerType type, ConnectorListener* listener);

  // Whether anything listens to the event (so that the port can spare the work).
  bool listens(ConnectorDataListenerType type) const;
  bool listens(ConnectorListenerType type) const;
  // An exception out of a listener is reported and does not reach the port.
  void notify(ConnectorDataListenerType type, const ConnectorInfo& info,
              const cdrMemoryStream& data);
  void notify(ConnectorListenerType type, const ConnectorInfo& info);

 private:
  ConnectorListeners(const ConnectorListeners&);
  ConnectorListeners& operator=(const ConnectorListeners&);

  template <class Listener>
  struct Entry {
    Listener* listener;
    bool autoclean;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry<ConnectorDataListener>> m_data[CONNECTOR_DATA_LISTENER_NUM];
  std::vector<Entry<ConnectorListener>> m_connector[CONNECTOR_LISTENER_NUM];
};

// Information about a connector as its profile gives it.
ConnectorInfo connectorInfoOf(const ConnectorProfile& profile);
}  // namespace RTC

#endif
