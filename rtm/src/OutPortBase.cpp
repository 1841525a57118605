/*
 * Sends the values written to an out port to its connected in ports. deliver marshals a value at
 * most once per byte order and hands the bytes to each connection, which calls the receiver in the
 * writer's thread or leaves a copy to its own publisher thread. A connection only marks itself
 * gone; deliver removes it, for a publisher thread's connection at the next write. Writes work on
 * a copy of the connection list, so m_connectionMutex is not held during remote calls, and shared
 * pointers keep a connection alive that is removed meanwhile.
 */
#include <rtm/OutPortBase.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include <coil/stringutil.h>
#include <rtm/Manager.h>
#include <rtm/NVUtil.h>

#include "DataPortProfile.h"
#include "Log.h"
#include "PeerCalls.h"

namespace RTC {
namespace {
enum Subscription { kFlush, kNew, kPeriodic };

// A put may take this long before its value is given up (dataport.put_timeout); a
// receiver that cannot be reached for this long is gone (dataport.lost_peer_timeout).
const double kDefaultPutTimeout = 10.0;
const double kDefaultLostPeerTimeout = 10.0;

// A missing type means flush. push_rate stays 0 except for periodic, where a missing rate means
// 100 per second, while a rate such as "0" or "fast" refuses the connection. reason is filled in
// only when the result is false.
bool parseSubscription(const ConnectorProfile& profile, Subscription& kind, double& push_rate,
                       std::string& reason) {
  std::string type =
      coil::normalize(NVUtil::toString(profile.properties, "dataport.subscription_type"));
  push_rate = 0.0;
  if (type.empty() || type == "flush") {
    kind = kFlush;
    return true;
  }
  if (type == "new") {
    kind = kNew;
    return true;
  }
  if (type == "periodic") {
    kind = kPeriodic;
    std::string rate = NVUtil::toString(profile.properties, "dataport.publisher.push_rate");
    if (rate.empty()) {
      push_rate = 100.0;
      return true;
    }
    if (coil::stringTo(push_rate, rate.c_str()) && push_rate > 0.0) {
      return true;
    }
    reason = "push rate \"" + rate + "\" is not a positive number";
    return false;
  }
  reason = "subscription type \"" + type + "\" is not served";
  return false;
}
}  // namespace

// One connection to an in port. "flush" puts in the writer's thread; "new" and "periodic"
// hand the newest value to a publisher thread of the connection.
//
// A put that fails costs that value only. The connection is given up when the receiver is
// gone: its object no longer exists, or it stayed unreachable (no connection, a broken
// one) for longer than the lost-peer time. A receiver that is merely slow (the put ran
// out of time, as with a stalled or swapping program) keeps its connection.
class OutPortBase::Connection {
 public:
  // kNotTaken: the receiver answered but did not accept the value. kValueLost: the call itself
  // failed and the connection stays. kGone: the call failed and the connection is to be dropped.
  enum Outcome { kTaken, kNotTaken, kValueLost, kGone };

  Connection(const ConnectorInfo& info, const std::string& link, OpenRTM::InPortCdr_ptr inport,
             bool little, Subscription kind, double push_rate, ConnectorListeners& listeners,
             double put_timeout, double lost_peer_timeout)
      : id(info.id),
        info(info),
        little(little),
        kind(kind),
        m_link(link),
        m_inport(OpenRTM::InPortCdr::_duplicate(inport)),
        m_listeners(listeners),
        m_pushRate(push_rate),
        m_putTimeout(put_timeout),
        m_lostPeerTimeout(lost_peer_timeout),
        m_pending(false),
        m_stop(false),
        m_gone(false),
        m_lostValues(0),
        m_lostInRun(0),
        m_unreachable(false) {
    // The deadline is attached to this reference and so bounds each put made through it; a put
    // timeout of 0 sets none.
    omniORB::setClientCallTimeout(m_inport, rtm::deadlineMilliseconds(put_timeout));
    // Started last, when the other members are set, because the new thread reads them at once.
    if (kind != kFlush) {
      m_thread = std::thread(&Connection::publish, this);
    }
  }

  ~Connection() { stop(); }

  // Can be called again: a thread that was joined is no longer joinable. A put under way is
  // finished first, so stopping can take as long as that put. The publisher thread itself, for
  // example in a listener, must not join itself, which would be a deadlock.
  void stop() {
    {
      // Set under the lock, so that the publisher cannot check the flag, miss the wake-up and then
      // go to sleep.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
      m_thread.join();
    }
  }

  bool gone() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gone;
  }

  // Sends now and tells what became of the value and of the connection. marshalled holds
  // the same bytes for the listeners of the sending and of the answer.
  Outcome put(const OpenRTM::CdrData& data, const cdrMemoryStream& marshalled) {
    notify(ON_SEND, marshalled);
    std::string failure;
    rtm::PeerFailure kind = rtm::kCallRefused;
    OpenRTM::PortStatus status = OpenRTM::PORT_OK;
    // The remote call is made without m_mutex; otherwise a slow receiver would hold up gone(),
    // queue() and stop() for the length of the put.
    try {
      status = m_inport->put(data);
    } catch (const CORBA::Exception& e) {
      failure = e._name();
      kind = rtm::classifyFailure(e);
    }
    // The exception's name doubles as the sign of a failed call: it stays empty when the receiver
    // answered, whatever the status.
    if (!failure.empty()) {
      notify(kind == rtm::kPeerSlow ? ON_RECEIVER_TIMEOUT : ON_RECEIVER_ERROR, marshalled);
      std::lock_guard<std::mutex> lock(m_mutex);
      return judgeFailure(kind, failure);
    }
    switch (status) {
      case OpenRTM::PORT_OK:
        notify(ON_RECEIVED, marshalled);
        break;
      case OpenRTM::BUFFER_FULL:
        notify(ON_RECEIVER_FULL, marshalled);
        break;
      case OpenRTM::BUFFER_TIMEOUT:
        notify(ON_RECEIVER_TIMEOUT, marshalled);
        break;
      default:
        notify(ON_RECEIVER_ERROR, marshalled);
        break;
    }
    // Any answer, even a refusal, shows that the receiver can be reached, so it ends both the
    // unreachable spell and the run of lost values.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unreachable = false;
    if (m_lostInRun > 0) {
      rtm::logInfo(m_link + ": the receiver takes values again; " + coil::otos(m_lostInRun) +
                   " were dropped meanwhile");
      m_lostInRun = 0;
    }
    // A full in port keeps the newest value (dropping its oldest), so the value arrived.
    return status == OpenRTM::PORT_OK || status == OpenRTM::BUFFER_FULL ? kTaken : kNotTaken;
  }

  void notify(ConnectorDataListenerType type, const cdrMemoryStream& marshalled) {
    if (m_listeners.listens(type)) {
      m_listeners.notify(type, info, marshalled);
    }
  }

  // Leaves the value for the publisher thread, replacing one not yet sent.
  void queue(const OpenRTM::CdrData& data) {
    {
      // The assignment copies the bytes. This is needed because the caller's data is a view into a
      // stream that ends with deliver, while the publisher sends later.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_data = data;
      m_pending = true;
    }
    // A periodic publisher is not woken; it looks at m_pending at its next tick.
    if (kind == kNew) {
      m_wake.notify_all();
    }
  }

  const std::string id;
  const ConnectorInfo info;
  const bool little;
  const Subscription kind;

 private:
  // The caller holds m_mutex. Only unreachable failures run the lost-peer clock, and it is looked
  // at only when a put fails, so an idle connection is not given up. With 10 s, unreachable
  // failures at 0 s and 10 s end the connection at the second one; had a put at 5 s merely timed
  // out, the clock would start again at the failure at 10 s. A time of 0 gives up at the first
  // unreachable failure.
  Outcome judgeFailure(rtm::PeerFailure kind, const std::string& failure) {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (kind == rtm::kPeerUnreachable) {
      if (!m_unreachable) {
        m_unreachableSince = now;
      }
      m_unreachable = true;
    } else {
      m_unreachable = false;  // it answered, or at least took the connection
    }
    // Counted before the verdict, so that the number in the "lost" message includes this value.
    ++m_lostValues;
    const bool unreachableTooLong =
        m_unreachable &&
        now - m_unreachableSince >= std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(m_lostPeerTimeout));
    if (kind == rtm::kPeerGone || unreachableTooLong) {
      m_gone = true;
      rtm::logError(m_link + " lost: the receiver " +
                    (kind == rtm::kPeerGone
                         ? std::string("is gone (") + failure + ")"
                         : "was unreachable for " + rtm::secondsText(m_lostPeerTimeout) + " (" +
                               failure + ")") +
                    "; values dropped on it: " + coil::otos(m_lostValues));
      return kGone;
    }
    // Only the first loss of a run is logged, so a stalled receiver does not flood the log. After
    // three failures there is one such message, and put() reports 3 dropped values once the
    // receiver answers.
    if (m_lostInRun++ == 0) {
      const std::string why = kind == rtm::kPeerSlow ? "the receiver did not take it within " +
                                                           rtm::secondsText(m_putTimeout)
                              : kind == rtm::kPeerUnreachable ? "the receiver cannot be reached"
                                                              : "the call was refused";
      rtm::logError(
          m_link + ": a value was dropped (" + why + ": " + failure +
          "); the connection stays, and values are dropped until the receiver takes them");
    }
    return kValueLost;
  }

  // Body of the publisher thread. It holds m_mutex except while it waits and while it sends;
  // m_gone is set by its own put() and ends the loop.
  void publish() {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
    while (!m_stop && !m_gone) {
      if (kind == kNew) {
        m_wake.wait(lock, [this] { return m_stop || m_pending; });
      } else {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / m_pushRate));
        // Only a stop ends this wait early; a new value waits for the tick, which keeps the push
        // rate.
        m_wake.wait_until(lock, next, [this] { return m_stop; });
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        // Ticks that were missed are not made up for. At 100 per second, a put that starts at 10
        // ms and ends at 45 ms leaves next at 20 ms; it is moved to 45 ms, one value goes out, and
        // the tick after that is due at 55 ms.
        if (next < now) {
          next = now;
        }
      }
      // On a periodic tick without a new value nothing is sent: the last value is not repeated.
      if (m_stop || !m_pending) {
        continue;
      }
      // Size and length are read before get_buffer(true) empties the sequence; the
      // order in which call arguments are evaluated is not fixed.
      const CORBA::ULong maximum = m_data.maximum();
      const CORBA::ULong length = m_data.length();
      OpenRTM::CdrData data;
      // The buffer changes hands without a copy: data now owns and frees it, and m_data is left
      // empty for the next queue().
      data.replace(maximum, length, m_data.get_buffer(true), true);
      // Cleared before the lock is released, so that a value queued during the put sets it again
      // and is sent in the next round.
      m_pending = false;
      lock.unlock();
      // The listeners hear of the bytes sent, in the connection's byte order.
      cdrMemoryStream marshalled;
      // The copy for the listeners is made only if one of the events that put() can raise has a
      // listener; otherwise the stream stays empty.
      if (m_listeners.listens(ON_SEND) || m_listeners.listens(ON_RECEIVED) ||
          m_listeners.listens(ON_RECEIVER_FULL) || m_listeners.listens(ON_RECEIVER_TIMEOUT) ||
          m_listeners.listens(ON_RECEIVER_ERROR)) {
        marshalled.setByteSwapFlag(little);
        // The bytes are marshalled already, so they go in as plain octets; the flag set above
        // tells the listeners how to read them.
        marshalled.put_octet_array(data.get_buffer(), static_cast<int>(data.length()));
      }
      put(data, marshalled);
      lock.lock();
    }
  }

  const std::string m_link;
  OpenRTM::InPortCdr_var m_inport;
  // The port itself, held by reference: it must outlive the connection and its thread.
  ConnectorListeners& m_listeners;
  const double m_pushRate;
  const double m_putTimeout;
  const double m_lostPeerTimeout;
  // Guards the data, flags, counts and time below. It is not held while a listener or the receiver
  // is called.
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  OpenRTM::CdrData m_data;
  bool m_pending;
  bool m_stop;
  bool m_gone;
  unsigned long m_lostValues;  // over the connection's life
  unsigned long m_lostInRun;   // since the receiver last took a value
  bool m_unreachable;
  // Start of the present unreachable spell; has a meaning only while m_unreachable is true.
  std::chrono::steady_clock::time_point m_unreachableSince;
  std::thread m_thread;
};

OutPortBase::OutPortBase(const char* name, const char* data_type) : PortBase(name), m_sizeHint(0) {
  rtm::setDataPortProperties(properties(), "DataOutPort", data_type, "flush,new,periodic");
}

// Ends the publisher threads while the port, which they use as their listeners, still exists.
OutPortBase::~OutPortBase() { deactivateInterfaces(); }

// Offers both byte orders unless the connector already names its own choice.
void OutPortBase::prepareConnection(ConnectorProfile& connector_profile) {
  NVUtil::setStringIfAbsent(connector_profile.properties, rtm::kEndianKey, "little,big");
}

// Only checks the profile, so that a bad one is refused before the next ports are asked. The
// connection is made in subscribeInterfaces, after the profile has been through the ports that
// follow.
ReturnCode_t OutPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  bool little = true;
  ReturnCode_t check = rtm::checkDataConnection(
      connector_profile, getName(), properties().getProperty("dataport.data_type"), little);
  if (check != RTC_OK) {
    return check;
  }
  Subscription kind;
  double push_rate;
  std::string reason;
  if (!parseSubscription(connector_profile, kind, push_rate, reason)) {
    rtm::logError(std::string("connection to ") + getName() + " refused: " + reason);
    return BAD_PARAMETER;
  }
  return RTC_OK;
}

// The settings are read again because the ports that follow may have changed the profile since
// publishInterfaces saw it.
ReturnCode_t OutPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  bool little = true;
  Subscription kind;
  double push_rate;
  std::string reason;
  if (rtm::checkDataConnection(connector_profile, getName(),
                               properties().getProperty("dataport.data_type"), little) != RTC_OK ||
      !parseSubscription(connector_profile, kind, push_rate, reason)) {
    return BAD_PARAMETER;
  }

  CORBA::Object_var obj;
  std::string ior;
  if (NVUtil::findString(connector_profile.properties, "dataport.corba_cdr.inport_ior", ior)) {
    try {
      obj = Manager::instance().getORB()->string_to_object(ior.c_str());
    } catch (const CORBA::SystemException&) {
      obj = CORBA::Object::_nil();
    }
  }
  const CORBA::Any* refAny =
      NVUtil::find(connector_profile.properties, "dataport.corba_cdr.inport_ref");
  CORBA::Object_ptr fromAny = CORBA::Object::_nil();
  // The reference held in the Any serves only when the IOR string is missing or unusable.
  // Extraction through to_object gives the caller a reference of its own, which obj takes over and
  // releases.
  if (CORBA::is_nil(obj) && refAny != 0 && (*refAny >>= CORBA::Any::to_object(fromAny))) {
    obj = fromAny;
  }
  OpenRTM::InPortCdr_var inport;
  try {
    if (!CORBA::is_nil(obj)) {
      // Unchecked, so no call goes to the receiver here; an object of another type shows itself
      // only when a put fails.
      inport = OpenRTM::InPortCdr::_unchecked_narrow(obj);
    }
  } catch (const CORBA::SystemException&) {}
  if (CORBA::is_nil(inport)) {
    rtm::logError(std::string("connection to ") + getName() +
                  " refused: no in port reference in the profile");
    return BAD_PARAMETER;
  }

  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  const std::string name = static_cast<const char*>(connector_profile.name);
  std::shared_ptr<Connection> connection(new Connection(
      connectorInfoOf(connector_profile),
      std::string(getName()) + " (connection " + (name.empty() ? id : name) + ")", inport, little,
      kind, push_rate, *this,
      rtm::connectionSeconds(connector_profile, "dataport.put_timeout", kDefaultPutTimeout),
      rtm::connectionSeconds(connector_profile, "dataport.lost_peer_timeout",
                             kDefaultLostPeerTimeout)));
  {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    m_connections.push_back(connection);
  }
  // Told after the lock is released, so that a listener can call connectionCount() or write a
  // value without a deadlock.
  if (listens(ON_CONNECT)) {
    notify(ON_CONNECT, connection->info);
  }
  return RTC_OK;
}

// An unknown id is a normal case: notify_connect also calls this after a failure, when no
// connection may have been made. Then nothing is stopped and no listener is told.
void OutPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  std::shared_ptr<Connection> removed;
  {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    std::string id = static_cast<const char*>(connector_profile.connector_id);
    for (size_t i = 0; i < m_connections.size(); ++i) {
      if (m_connections[i]->id == id) {
        removed = m_connections[i];
        m_connections.erase(m_connections.begin() + i);
        break;
      }
    }
  }
  if (!removed) {
    return;
  }
  // Stopped outside the lock, because joining can last as long as a put and would hold up writes
  // to the other connections.
  removed->stop();
  if (listens(ON_DISCONNECT)) {
    notify(ON_DISCONNECT, removed->info);
  }
}

void OutPortBase::deactivateInterfaces() {
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    // The swap empties the list in one step, so later writes find no connection. Neither the
    // listeners nor the other ports are told here.
    connections.swap(m_connections);
  }
  for (size_t i = 0; i < connections.size(); ++i) {
    connections[i]->stop();
  }
}

int OutPortBase::connectionCount() const {
  std::lock_guard<std::mutex> lock(m_connectionMutex);
  return static_cast<int>(m_connections.size());
}

// For a receiver that a put found gone. Unlike unsubscribeInterfaces, it also has
// abandonConnection erase the stored profile and tell the other ports. That does not lead back to
// unsubscribeInterfaces on this port, so ON_DISCONNECT is raised here.
void OutPortBase::dropConnection(const std::shared_ptr<Connection>& connection) {
  {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    for (size_t i = 0; i < m_connections.size(); ++i) {
      if (m_connections[i] == connection) {
        m_connections.erase(m_connections.begin() + i);
        break;
      }
    }
  }
  connection->stop();
  abandonConnection(connection->id);
  if (listens(ON_DISCONNECT)) {
    notify(ON_DISCONNECT, connection->info);
  }
}

// True when at least one connection took or queued the value. A queued value counts although its
// put may still fail; a full receiver counts as having taken it.
bool OutPortBase::deliver(const Marshaller& marshal) {
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    connections = m_connections;
  }
  if (connections.empty()) {
    return false;
  }

  // Streams stay alive until every connection has been served: the data views borrow them.
  std::unique_ptr<cdrMemoryStream> streams[2];
  OpenRTM::CdrData views[2];
  bool delivered = false;
  for (size_t i = 0; i < connections.size(); ++i) {
    const std::shared_ptr<Connection>& connection = connections[i];
    if (connection->gone()) {
      dropConnection(connection);
      continue;
    }
    // Each byte order has its own stream, filled when the first connection needs it: with three
    // little-endian connections and one big-endian, marshal runs twice.
    int order = connection->little ? 0 : 1;
    if (!streams[order]) {
      // Sized like the last value, so that large values are not copied while the buffer grows.
      streams[order].reset(new cdrMemoryStream(m_sizeHint));
      streams[order]->setByteSwapFlag(connection->little);
      marshal(*streams[order]);
      m_sizeHint = streams[order]->bufSize();
      // The false leaves the buffer with the stream, so the view must not be used after the stream
      // is gone.
      views[order].replace(streams[order]->bufSize(), streams[order]->bufSize(),
                           static_cast<CORBA::Octet*>(streams[order]->bufPtr()), false);
    }
    connection->notify(ON_BUFFER_WRITE, *streams[order]);
    if (connection->kind != kFlush) {
      connection->queue(views[order]);
      delivered = true;
      continue;
    }
    const Connection::Outcome outcome = connection->put(views[order], *streams[order]);
    if (outcome == Connection::kGone) {
      dropConnection(connection);
    }
    if (outcome == Connection::kTaken) {
      delivered = true;
    }
  }
  return delivered;
}
}  // namespace RTC
