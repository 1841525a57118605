/*
 * Connects CORBA service interfaces between components by passing object references through the
 * connector profile. Providers are activated on the port's POA and their references kept as
 * strings; publishInterfaces() writes these into the profile, and subscribeInterfaces() looks up
 * the entry for each consumer and sets the object on it. The consumers bound by a connection are
 * remembered under its connector id, so that unsubscribeInterfaces() releases just those.
 */
#include <rtm/CorbaPort.h>

#include <rtm/Manager.h>
#include <rtm/NVUtil.h>

#include "Log.h"
#include "PeerCalls.h"
#include "Servants.h"

namespace RTC {
namespace {
// In seconds; passed as the fallback for serviceport.call_timeout.
const double kDefaultServiceCallTimeout = 3.0;
}

void setServiceCallDeadline(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) {
    return;
  }
  const double seconds =
      rtm::secondsSetting(Manager::instance().getConfig().getProperty("serviceport.call_timeout"),
                          kDefaultServiceCallTimeout);
  // omniORB keeps this timeout with the object reference, in milliseconds, so calls through other
  // references are not affected.
  omniORB::setClientCallTimeout(obj, rtm::deadlineMilliseconds(seconds));
}

CorbaPort::CorbaPort(const char* name) : PortBase(name) {
  properties().setProperty("port.port_type", "CorbaPort");
}

CorbaPort::~CorbaPort() {}

bool CorbaPort::registerProvider(const char* instance_name, const char* type_name,
                                 PortableServer::ServantBase& provider) {
  if (instance_name == 0 || type_name == 0) {
    return false;
  }
  for (size_t i = 0; i < m_providers.size(); ++i) {
    // Type and instance name together form the profile key, so the pair must be unique; two
    // providers may share one of the two.
    if (m_providers[i].instanceName == instance_name && m_providers[i].typeName == type_name) {
      return false;
    }
  }
  Provider entry;
  entry.instanceName = instance_name;
  entry.typeName = type_name;
  // Kept as a plain pointer: the caller's servant must stay alive while it is registered here.
  entry.servant = &provider;
  m_providers.push_back(entry);
  addInterface(instance_name, type_name, PROVIDED);
  // A provider registered after the port got its POA is activated at once; earlier ones wait for
  // activateInterfaces().
  if (!CORBA::is_nil(m_poa)) {
    activateInterfaces();
  }
  return true;
}

bool CorbaPort::registerConsumer(const char* instance_name, const char* type_name,
                                 CorbaConsumerBase& consumer) {
  if (instance_name == 0 || type_name == 0) {
    return false;
  }
  Consumer entry;
  entry.instanceName = instance_name;
  entry.typeName = type_name;
  entry.consumer = &consumer;
  m_consumers.push_back(entry);
  addInterface(instance_name, type_name, REQUIRED);
  return true;
}

void CorbaPort::activateInterfaces() {
  for (size_t i = 0; i < m_providers.size(); ++i) {
    Provider& provider = m_providers[i];
    // A non-empty ior marks a provider as active, so repeated calls activate just the ones still
    // missing. One that fails is logged, keeps its empty ior and is tried again next time.
    if (!provider.ior.empty()) {
      continue;
    }
    try {
      CORBA::Object_var obj = rtm::activateServant(m_poa, provider.servant);
      CORBA::String_var ior = Manager::instance().getORB()->object_to_string(obj);
      provider.ior = ior.in();
    } catch (const CORBA::Exception& e) {
      rtm::logError(std::string("service port ") + getName() + ": cannot activate " +
                    provider.instanceName + " (" + e._name() + ")");
    }
  }
}

void CorbaPort::deactivateInterfaces() {
  for (size_t i = 0; i < m_providers.size(); ++i) {
    Provider& provider = m_providers[i];
    if (provider.ior.empty()) {
      continue;
    }
    rtm::deactivateServant(m_poa, provider.servant);
    // Clearing the mark lets a later activateInterfaces() activate the provider anew.
    provider.ior.clear();
  }
}

ReturnCode_t CorbaPort::publishInterfaces(ConnectorProfile& connector_profile) {
  for (size_t i = 0; i < m_providers.size(); ++i) {
    const Provider& provider = m_providers[i];
    // One inactive provider fails the whole connection, since its consumer would find no
    // reference.
    if (provider.ior.empty()) {
      return RTC_ERROR;
    }
    std::string suffix = provider.typeName + "." + provider.instanceName;
    // Written under a short and a full key. For type "Arm" and instance "arm0" these are
    // "port.Arm.arm0" and "<owner>.port.<port>.provided.Arm.arm0".
    NVUtil::setString(connector_profile.properties, "port." + suffix, provider.ior);
    NVUtil::setString(connector_profile.properties,
                      getOwnerName() + ".port." + getShortName() + ".provided." + suffix,
                      provider.ior);
  }
  return RTC_OK;
}

ReturnCode_t CorbaPort::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  std::vector<CorbaConsumerBase*> subscribed;
  const SDOPackage::NVList& props = connector_profile.properties;
  for (size_t i = 0; i < m_consumers.size(); ++i) {
    const Consumer& consumer = m_consumers[i];
    std::string suffix = consumer.typeName + "." + consumer.instanceName;
    std::string ior;
    std::string providedKey;
    if (NVUtil::findString(props,
                           getOwnerName() + ".port." + getShortName() + ".required." + suffix,
                           providedKey)) {
      // The value of a ".required." entry is not a reference but the name of another key, usually
      // a ".provided." one, under which the reference stands. This lets a connection pair
      // interfaces whose instance names differ.
      NVUtil::findString(props, providedKey, ior);
    }
    if (ior.compare(0, 4, "IOR:") != 0) {
      // Without a usable explicit pairing, the short key joins a provider and a consumer of equal
      // type and instance name.
      NVUtil::findString(props, "port." + suffix, ior);
    }
    // A consumer without a provider is skipped and stays unbound; the connection still succeeds.
    if (ior.compare(0, 4, "IOR:") != 0) {
      continue;
    }
    try {
      CORBA::Object_var obj = Manager::instance().getORB()->string_to_object(ior.c_str());
      // Only consumers that accepted the object are recorded, so disconnecting does not release
      // one that this connection never bound.
      if (consumer.consumer->setObject(obj)) {
        subscribed.push_back(consumer.consumer);
      }
    } catch (const CORBA::SystemException& e) {
      rtm::logError(std::string("service port ") + getName() + ": bad reference for " + suffix +
                    " (" + e._name() + ")");
    }
  }
  // Taken after the loop, so that the references are set without holding the mutex.
  std::lock_guard<std::mutex> lock(m_subscribedMutex);
  m_subscribed[static_cast<const char*>(connector_profile.connector_id)] = subscribed;
  return RTC_OK;
}

void CorbaPort::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  std::lock_guard<std::mutex> lock(m_subscribedMutex);
  std::map<std::string, std::vector<CorbaConsumerBase*>>::iterator it =
      m_subscribed.find(static_cast<const char*>(connector_profile.connector_id));
  // An unknown connector id, or a second call for the same one, releases nothing.
  if (it == m_subscribed.end()) {
    return;
  }
  for (size_t i = 0; i < it->second.size(); ++i) {
    it->second[i]->releaseObject();
  }
  m_subscribed.erase(it);
}
}  // namespace RTC
