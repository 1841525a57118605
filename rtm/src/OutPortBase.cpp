#include <rtm/OutPortBase.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include <coil/stringutil.h>
#include <rtm/Manager.h>
#include <rtm/NVUtil.h>

#include "DataPortProfile.h"
#include "Log.h"

namespace RTC
{
  namespace
  {
    enum Subscription { kFlush, kNew, kPeriodic };

    // A put that hangs longer than this counts as a lost connection.
    const CORBA::ULong kPutTimeoutMs = 10000;

    bool parseSubscription(const ConnectorProfile& profile, Subscription& kind, double& push_rate,
                           std::string& reason)
    {
      std::string type = coil::normalize(NVUtil::toString(profile.properties, "dataport.subscription_type"));
      push_rate = 0.0;
      if (type.empty() || type == "flush") { kind = kFlush; return true; }
      if (type == "new") { kind = kNew; return true; }
      if (type == "periodic")
      {
        kind = kPeriodic;
        std::string rate = NVUtil::toString(profile.properties, "dataport.publisher.push_rate");
        if (rate.empty()) { push_rate = 100.0; return true; }
        if (coil::stringTo(push_rate, rate.c_str()) && push_rate > 0.0) { return true; }
        reason = "push rate \"" + rate + "\" is not a positive number";
        return false;
      }
      reason = "subscription type \"" + type + "\" is not served";
      return false;
    }
  }

  // One connection to an in port. "flush" puts in the writer's thread; "new" and "periodic"
  // hand the newest value to a publisher thread of the connection.
  class OutPortBase::Connection
  {
  public:
    Connection(const ConnectorInfo& info, OpenRTM::InPortCdr_ptr inport, bool little,
               Subscription kind, double push_rate, ConnectorListeners& listeners)
      : id(info.id), info(info), little(little), kind(kind),
        m_inport(OpenRTM::InPortCdr::_duplicate(inport)), m_listeners(listeners),
        m_pushRate(push_rate), m_pending(false), m_stop(false), m_lost(false)
    {
      omniORB::setClientCallTimeout(m_inport, kPutTimeoutMs);
      if (kind != kFlush) { m_thread = std::thread(&Connection::publish, this); }
    }

    ~Connection() { stop(); }

    void stop()
    {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
      }
      m_wake.notify_all();
      if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) { m_thread.join(); }
    }

    bool lost() const
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      return m_lost;
    }

    // Sends now; false when the connection is lost. marshalled holds the same bytes for
    // the listeners of the sending and of the answer.
    bool put(const OpenRTM::CdrData& data, const cdrMemoryStream& marshalled, OpenRTM::PortStatus& status)
    {
      notify(ON_SEND, marshalled);
      try
      {
        status = m_inport->put(data);
      }
      catch (const CORBA::Exception& e)
      {
        rtm::logError("connection " + id + " lost: put raised " + e._name());
        const CORBA::TRANSIENT* transient = CORBA::TRANSIENT::_downcast(&e);
        const bool timedOut = transient != 0 && transient->minor() == omni::TRANSIENT_CallTimedout;
        notify(timedOut ? ON_RECEIVER_TIMEOUT : ON_RECEIVER_ERROR, marshalled);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lost = true;
        return false;
      }
      switch (status)
      {
        case OpenRTM::PORT_OK: notify(ON_RECEIVED, marshalled); break;
        case OpenRTM::BUFFER_FULL: notify(ON_RECEIVER_FULL, marshalled); break;
        case OpenRTM::BUFFER_TIMEOUT: notify(ON_RECEIVER_TIMEOUT, marshalled); break;
        default: notify(ON_RECEIVER_ERROR, marshalled); break;
      }
      return true;
    }

    void notify(ConnectorDataListenerType type, const cdrMemoryStream& marshalled)
    {
      if (m_listeners.listens(type)) { m_listeners.notify(type, info, marshalled); }
    }

    // Leaves the value for the publisher thread, replacing one not yet sent.
    void queue(const OpenRTM::CdrData& data)
    {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data = data;
        m_pending = true;
      }
      if (kind == kNew) { m_wake.notify_all(); }
    }

    const std::string id;
    const ConnectorInfo info;
    const bool little;
    const Subscription kind;

  private:
    void publish()
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
      while (!m_stop && !m_lost)
      {
        if (kind == kNew)
        {
          m_wake.wait(lock, [this] { return m_stop || m_pending; });
        }
        else
        {
          next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / m_pushRate));
          m_wake.wait_until(lock, next, [this] { return m_stop; });
          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
          if (next < now) { next = now; }
        }
        if (m_stop || !m_pending) { continue; }
        // Size and length are read before get_buffer(true) empties the sequence; the
        // order in which call arguments are evaluated is not fixed.
        const CORBA::ULong maximum = m_data.maximum();
        const CORBA::ULong length = m_data.length();
        OpenRTM::CdrData data;
        data.replace(maximum, length, m_data.get_buffer(true), true);
        m_pending = false;
        lock.unlock();
        // The listeners hear of the bytes sent, in the connection's byte order.
        cdrMemoryStream marshalled;
        if (m_listeners.listens(ON_SEND) || m_listeners.listens(ON_RECEIVED) ||
            m_listeners.listens(ON_RECEIVER_FULL) || m_listeners.listens(ON_RECEIVER_TIMEOUT) ||
            m_listeners.listens(ON_RECEIVER_ERROR))
        {
          marshalled.setByteSwapFlag(little);
          marshalled.put_octet_array(data.get_buffer(), static_cast<int>(data.length()));
        }
        OpenRTM::PortStatus status;
        put(data, marshalled, status);
        lock.lock();
      }
    }

    OpenRTM::InPortCdr_var m_inport;
    ConnectorListeners& m_listeners;
    const double m_pushRate;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    OpenRTM::CdrData m_data;
    bool m_pending;
    bool m_stop;
    bool m_lost;
    std::thread m_thread;
  };

  OutPortBase::OutPortBase(const char* name, const char* data_type)
    : PortBase(name), m_sizeHint(0)
  {
    rtm::setDataPortProperties(properties(), "DataOutPort", data_type, "flush,new,periodic");
  }

  OutPortBase::~OutPortBase()
  {
    deactivateInterfaces();
  }

  void OutPortBase::prepareConnection(ConnectorProfile& connector_profile)
  {
    NVUtil::setStringIfAbsent(connector_profile.properties, rtm::kEndianKey, "little,big");
  }

  ReturnCode_t OutPortBase::publishInterfaces(ConnectorProfile& connector_profile)
  {
    bool little = true;
    ReturnCode_t check = rtm::checkDataConnection(connector_profile, getName(),
                                                  properties().getProperty("dataport.data_type"), little);
    if (check != RTC_OK) { return check; }
    Subscription kind;
    double push_rate;
    std::string reason;
    if (!parseSubscription(connector_profile, kind, push_rate, reason))
    {
      rtm::logError(std::string("connection to ") + getName() + " refused: " + reason);
      return BAD_PARAMETER;
    }
    return RTC_OK;
  }

  ReturnCode_t OutPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile)
  {
    bool little = true;
    Subscription kind;
    double push_rate;
    std::string reason;
    if (rtm::checkDataConnection(connector_profile, getName(),
                                 properties().getProperty("dataport.data_type"), little) != RTC_OK ||
        !parseSubscription(connector_profile, kind, push_rate, reason))
    {
      return BAD_PARAMETER;
    }

    CORBA::Object_var obj;
    std::string ior;
    if (NVUtil::findString(connector_profile.properties, "dataport.corba_cdr.inport_ior", ior))
    {
      try
      {
        obj = Manager::instance().getORB()->string_to_object(ior.c_str());
      }
      catch (const CORBA::SystemException&)
      {
        obj = CORBA::Object::_nil();
      }
    }
    const CORBA::Any* refAny = NVUtil::find(connector_profile.properties, "dataport.corba_cdr.inport_ref");
    CORBA::Object_ptr fromAny = CORBA::Object::_nil();
    if (CORBA::is_nil(obj) && refAny != 0 && (*refAny >>= CORBA::Any::to_object(fromAny)))
    {
      obj = fromAny;
    }
    OpenRTM::InPortCdr_var inport;
    try
    {
      if (!CORBA::is_nil(obj)) { inport = OpenRTM::InPortCdr::_unchecked_narrow(obj); }
    }
    catch (const CORBA::SystemException&)
    {
    }
    if (CORBA::is_nil(inport))
    {
      rtm::logError(std::string("connection to ") + getName() + " refused: no in port reference in the profile");
      return BAD_PARAMETER;
    }

    std::shared_ptr<Connection> connection(
      new Connection(connectorInfoOf(connector_profile), inport, little, kind, push_rate, *this));
    {
      std::lock_guard<std::mutex> lock(m_connectionMutex);
      m_connections.push_back(connection);
    }
    if (listens(ON_CONNECT)) { notify(ON_CONNECT, connection->info); }
    return RTC_OK;
  }

  void OutPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile)
  {
    std::shared_ptr<Connection> removed;
    {
      std::lock_guard<std::mutex> lock(m_connectionMutex);
      std::string id = static_cast<const char*>(connector_profile.connector_id);
      for (size_t i = 0; i < m_connections.size(); ++i)
      {
        if (m_connections[i]->id == id)
        {
          removed = m_connections[i];
          m_connections.erase(m_connections.begin() + i);
          break;
        }
      }
    }
    if (!removed) { return; }
    removed->stop();
    if (listens(ON_DISCONNECT)) { notify(ON_DISCONNECT, removed->info); }
  }

  void OutPortBase::deactivateInterfaces()
  {
    std::vector<std::shared_ptr<Connection> > connections;
    {
      std::lock_guard<std::mutex> lock(m_connectionMutex);
      connections.swap(m_connections);
    }
    for (size_t i = 0; i < connections.size(); ++i) { connections[i]->stop(); }
  }

  int OutPortBase::connectionCount() const
  {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    return static_cast<int>(m_connections.size());
  }

  void OutPortBase::dropConnection(const std::shared_ptr<Connection>& connection)
  {
    {
      std::lock_guard<std::mutex> lock(m_connectionMutex);
      for (size_t i = 0; i < m_connections.size(); ++i)
      {
        if (m_connections[i] == connection)
        {
          m_connections.erase(m_connections.begin() + i);
          break;
        }
      }
    }
    connection->stop();
    dropConnectorProfile(connection->id);
    if (listens(ON_DISCONNECT)) { notify(ON_DISCONNECT, connection->info); }
  }

  bool OutPortBase::deliver(const Marshaller& marshal)
  {
    std::vector<std::shared_ptr<Connection> > connections;
    {
      std::lock_guard<std::mutex> lock(m_connectionMutex);
      connections = m_connections;
    }
    if (connections.empty()) { return false; }

    // Streams stay alive until every connection has been served: the data views borrow them.
    std::unique_ptr<cdrMemoryStream> streams[2];
    OpenRTM::CdrData views[2];
    bool delivered = false;
    for (size_t i = 0; i < connections.size(); ++i)
    {
      const std::shared_ptr<Connection>& connection = connections[i];
      if (connection->lost())
      {
        dropConnection(connection);
        continue;
      }
      int order = connection->little ? 0 : 1;
      if (!streams[order])
      {
        // Sized like the last value, so that large values are not copied while the buffer grows.
        streams[order].reset(new cdrMemoryStream(m_sizeHint));
        streams[order]->setByteSwapFlag(connection->little);
        marshal(*streams[order]);
        m_sizeHint = streams[order]->bufSize();
        views[order].replace(streams[order]->bufSize(), streams[order]->bufSize(),
                             static_cast<CORBA::Octet*>(streams[order]->bufPtr()), false);
      }
      connection->notify(ON_BUFFER_WRITE, *streams[order]);
      if (connection->kind != kFlush)
      {
        connection->queue(views[order]);
        delivered = true;
        continue;
      }
      OpenRTM::PortStatus status;
      if (!connection->put(views[order], *streams[order], status))
      {
        dropConnection(connection);
        continue;
      }
      // A full in port keeps the newest value (dropping its oldest), so the value arrived.
      if (status == OpenRTM::PORT_OK || status == OpenRTM::BUFFER_FULL) { delivered = true; }
    }
    return delivered;
  }
}
