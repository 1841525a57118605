/*
 * Holds the listeners of connector events, one list per event type, and calls them in the order
 * they were added. There are two families: data listeners also receive the marshalled data, the
 * others receive the connector information alone. A mutex guards the lists, and notify() works on
 * a copy so that it is free during the calls. A listener added with autoclean belongs to this
 * object and is deleted on removal or in the destructor. connectorInfoOf() builds the information
 * passed to listeners from a connector profile.
 */
#include <rtm/ConnectorListener.h>

#include <exception>

#include <rtm/Manager.h>
#include <rtm/NVUtil.h>

#include "Log.h"

namespace RTC {
namespace {
// Drops the first entry for the listener and stops; a listener added twice for one event stays
// registered once. The caller must hold the lock on the lists. An unknown listener changes nothing
// and is not deleted.
template <class Entries, class Listener>
void removeFrom(Entries& entries, Listener* listener) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].listener != listener) {
      continue;
    }
    if (entries[i].autoclean) {
      delete listener;
    }
    entries.erase(entries.begin() + static_cast<long>(i));
    return;
  }
}

// Keeps an exception of one listener from reaching the port that raised the event or stopping the
// listeners after it. CORBA::Exception has a clause of its own because it does not derive from
// std::exception and offers _name() in place of what().
template <class Call>
void guardedCall(const char* event, const Call& call) {
  try {
    call();
  } catch (const std::exception& e) {
    rtm::logError(std::string("a connector listener of ") + event + " failed: " + e.what());
  } catch (const CORBA::Exception& e) {
    rtm::logError(std::string("a connector listener of ") + event + " failed: " + e._name());
  } catch (...) {
    rtm::logError(std::string("a connector listener of ") + event + " failed");
  }
}

// Indexed by the event type in notify(), so the order must follow ConnectorDataListenerType; a new
// event needs its name at the same position. The same holds for kEventNames and
// ConnectorListenerType.
const char* const kDataEventNames[] = {
    "ON_BUFFER_WRITE",     "ON_BUFFER_FULL",   "ON_BUFFER_WRITE_TIMEOUT",
    "ON_BUFFER_OVERWRITE", "ON_BUFFER_READ",   "ON_SEND",
    "ON_RECEIVED",         "ON_RECEIVER_FULL", "ON_RECEIVER_TIMEOUT",
    "ON_RECEIVER_ERROR"};
const char* const kEventNames[] = {"ON_BUFFER_EMPTY",   "ON_BUFFER_READ_TIMEOUT", "ON_SENDER_EMPTY",
                                   "ON_SENDER_TIMEOUT", "ON_SENDER_ERROR",        "ON_CONNECT",
                                   "ON_DISCONNECT"};
}  // namespace

// Takes no lock, so no other thread may still be using the object. Listeners added without
// autoclean are left to their owner.
ConnectorListeners::~ConnectorListeners() {
  for (int type = 0; type < CONNECTOR_DATA_LISTENER_NUM; ++type) {
    for (size_t i = 0; i < m_data[type].size(); ++i) {
      if (m_data[type][i].autoclean) {
        delete m_data[type][i].listener;
      }
    }
  }
  for (int type = 0; type < CONNECTOR_LISTENER_NUM; ++type) {
    for (size_t i = 0; i < m_connector[type].size(); ++i) {
      if (m_connector[type][i].autoclean) {
        delete m_connector[type][i].listener;
      }
    }
  }
}

void ConnectorListeners::addConnectorDataListener(ConnectorDataListenerType type,
                                                  ConnectorDataListener* listener, bool autoclean) {
  if (listener == 0 || type < 0 || type >= CONNECTOR_DATA_LISTENER_NUM) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each autoclean entry deletes its listener, so such a listener may be registered for one event
  // only, and only once.
  Entry<ConnectorDataListener> entry = {listener, autoclean};
  m_data[type].push_back(entry);
}

void ConnectorListeners::removeConnectorDataListener(ConnectorDataListenerType type,
                                                     ConnectorDataListener* listener) {
  if (type < 0 || type >= CONNECTOR_DATA_LISTENER_NUM) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  removeFrom(m_data[type], listener);
}

void ConnectorListeners::addConnectorListener(ConnectorListenerType type,
                                              ConnectorListener* listener, bool autoclean) {
  if (listener == 0 || type < 0 || type >= CONNECTOR_LISTENER_NUM) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry<ConnectorListener> entry = {listener, autoclean};
  m_connector[type].push_back(entry);
}

void ConnectorListeners::removeConnectorListener(ConnectorListenerType type,
                                                 ConnectorListener* listener) {
  if (type < 0 || type >= CONNECTOR_LISTENER_NUM) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  removeFrom(m_connector[type], listener);
}

// Lets a port skip the cost of building a ConnectorInfo when nobody listens. The answer can be
// outdated once the lock is released, which does no harm, since notify() with an empty list calls
// nothing.
bool ConnectorListeners::listens(ConnectorDataListenerType type) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_data[type].empty();
}

bool ConnectorListeners::listens(ConnectorListenerType type) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_connector[type].empty();
}

// Called outside the lock, so that a listener may add or remove listeners.
void ConnectorListeners::notify(ConnectorDataListenerType type, const ConnectorInfo& info,
                                const cdrMemoryStream& data) {
  std::vector<Entry<ConnectorDataListener>> entries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy fixes who is called for this event: a listener added by another listener during the
    // loop is first called at the next event.
    entries = m_data[type];
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    ConnectorDataListener* listener = entries[i].listener;
    guardedCall(kDataEventNames[type], [listener, &info, &data] { (*listener)(info, data); });
  }
}

void ConnectorListeners::notify(ConnectorListenerType type, const ConnectorInfo& info) {
  std::vector<Entry<ConnectorListener>> entries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    entries = m_connector[type];
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    ConnectorListener* listener = entries[i].listener;
    guardedCall(kEventNames[type], [listener, &info] { (*listener)(info); });
  }
}

ConnectorInfo connectorInfoOf(const ConnectorProfile& profile) {
  coil::vstring ports;
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    // References become strings because ConnectorInfo keeps its ports as a list of strings; the
    // String_var frees the ORB's buffer in each round.
    CORBA::String_var ior = Manager::instance().getORB()->object_to_string(profile.ports[i]);
    ports.push_back(ior.in());
  }
  coil::Properties properties;
  NVUtil::copyToProperties(properties, profile.properties);
  return ConnectorInfo(profile.name, profile.connector_id, ports, properties);
}
}  // namespace RTC
